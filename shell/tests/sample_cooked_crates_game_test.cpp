// The sample's fixed crate (the ground's far left corner) collides as the
// mesh the data compiler cooks at the game's start from the crate's model
// (db/objects/fixed_crate.korvel, a 1 m cube): the cooked file holds the cube's
// triangles in metres, and a crate dropped on it rests a crate's side above
// the fixed crate's centre. A cooked file the test writes itself (a smaller
// cube) is then what the dropped crate rests on, although the fixed crate's
// model is the same. A damaged cooked file is an ERR line naming it.
#include "sample_world_run.h"

#include "../../engine/application/tests/scene/sample_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace sample_cooked_crates_test {

using sample_world_test::SampleWorld;
namespace fs = std::filesystem;

const char* const cooked_path = "compiled/win32/db/objects/fixed_crate.cok";
const char* const cooked_name = "compiled\\win32\\db\\objects\\fixed_crate.cok";

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

float f32_at(const std::string& bytes, size_t at) {
    const uint32_t v = u32_at(bytes, at);
    float f = 0;
    std::memcpy(&f, &v, 4);
    return f;
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

void put_f32(std::string& out, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

// A record of the crate's cooked file, written by hand: "crate", its NUL, the
// size, and a cooked triangle mesh ("KVLM", version 1, kind 2) of a cube of
// half side h metres: corner i takes x from bit 0, y from bit 1, z from bit 2.
std::string cube_record(float h) {
    std::string mesh = "KVLM";
    for (uint32_t v : {1u, 2u, 6u, 8u, 12u, 0u})
        put_u32(mesh, v);
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis)
            put_f32(mesh, i & (1 << axis) ? h : -h);
    for (int corner : {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5}) {
        mesh.push_back(static_cast<char>(corner));
        mesh.push_back('\0');
    }
    std::string record("crate\0", 6);
    put_u32(record, static_cast<uint32_t>(mesh.size()));
    return record + mesh;
}

// At frame 5 a crate is dropped from 3 m onto the fixed crate; at frame 119
// its resting place is printed.
const char* const drop = R"lua(
local drop_update = update
local dropped
function update(time, delta)
    drop_update(time, delta)
    if test_frame == 5 then
        local at = require("sample_fixed_crate").place
        dropped = World:spawn_unit("crate", Vector3(at.x, at.y, 300), Rotation())
    end
    if test_frame == 119 then
        local p = require("sample_world").unit_position(dropped)
        print(string.format("[test] dropped %.9g %.9g %.9g", p.x, p.y, p.z))
    end
end
)lua";

class SampleCookedCrates : public SampleWorld {
protected:
    void write_cooked(const std::string& bytes) {
        std::ofstream(game / cooked_path, std::ios::binary | std::ios::trunc) << bytes;
    }
    int cooking_lines() const { return console->count("INF", "Cooking object fixed_crate"); }
    std::vector<double> dropped() const { return kvl_test::test_line(console->lines(), "dropped"); }
};

// The fixed crate's centre, 50 cm above the ground (sample_fixed_crate.lua).
constexpr double fixed_centre[3] = {-550.0, 550.0, 50.0};

TEST_F(SampleCookedCrates, TheStartUpCooksTheFixedCratesMeshAndACrateDroppedOnItRestsOnIt) {
    run_sample(120, "cooked", drop);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(cooking_lines(), 1) << console->transcript();
    EXPECT_EQ(console->count("INF", "    Cooking model crate"), 1);

    // One record: the name, the size of the rest, the cube's triangles.
    const std::string bytes = read_file(game / cooked_path);
    ASSERT_GE(bytes.size(), 6u + 4u + 28u);
    ASSERT_EQ(bytes.substr(0, 6), std::string("crate\0", 6));
    const uint32_t size = u32_at(bytes, 6);
    ASSERT_EQ(size, bytes.size() - 10);
    const size_t mesh = 10;
    EXPECT_EQ(bytes.substr(mesh, 4), "KVLM");
    EXPECT_EQ(u32_at(bytes, mesh + 8), 2u) << "a triangle mesh";
    const uint32_t vertices = u32_at(bytes, mesh + 16);
    const uint32_t triangles = u32_at(bytes, mesh + 20);
    // Six faces of two triangles; every vertex a corner of the cube, the
    // model's centimetres as metres.
    EXPECT_EQ(triangles, 12u);
    ASSERT_EQ(size, 28 + 12 * vertices + 6 * triangles);
    const float half = kvl_test::sample_crate_half_side * 0.01f;
    std::set<std::tuple<float, float, float>> corners;
    for (uint32_t v = 0; v < vertices; ++v) {
        const size_t at = mesh + 28 + 12 * v;
        const float p[3] = {f32_at(bytes, at), f32_at(bytes, at + 4), f32_at(bytes, at + 8)};
        for (float c : p)
            EXPECT_NEAR(std::fabs(c), half, 1e-6f);
        corners.insert({p[0] > 0 ? half : -half, p[1] > 0 ? half : -half, p[2] > 0 ? half : -half});
    }
    EXPECT_EQ(corners.size(), 8u);
    for (uint32_t i = 0; i < 3 * triangles; ++i) {
        const size_t at = mesh + 28 + 12 * vertices + 2 * i;
        EXPECT_LT(static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8),
                  vertices);
    }

    // On the fixed crate's top: two half sides above its centre.
    const std::vector<double> at = dropped();
    ASSERT_EQ(at.size(), 3u) << console->transcript();
    EXPECT_NEAR(at[0], fixed_centre[0], 1.0);
    EXPECT_NEAR(at[1], fixed_centre[1], 1.0);
    EXPECT_NEAR(at[2], fixed_centre[2] + 2 * kvl_test::sample_crate_half_side, 0.5);
    for (const auto& line : console->lines())
        if (line.channel.find("ERR") != std::string::npos) {
            EXPECT_EQ(line.text.find("ook"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("BodyBuilder"), std::string::npos) << line.text;
        }
}

TEST_F(SampleCookedCrates, TheDroppedCrateRestsOnTheCookedShapeNotOnTheModel) {
    run_sample(10, "compile");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(cooking_lines(), 1);
    // A 60 cm cube in the cooked file, newer than its sources: the start-up
    // compile leaves it, and the dropped crate rests 30 cm above the fixed
    // crate's centre, although the fixed crate is drawn 1 m high.
    write_cooked(cube_record(0.3f));
    run_sample(120, "smaller", drop);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(cooking_lines(), 0) << console->transcript();
    const std::vector<double> at = dropped();
    ASSERT_EQ(at.size(), 3u) << console->transcript();
    EXPECT_NEAR(at[2], fixed_centre[2] + 30.0 + kvl_test::sample_crate_half_side, 0.5);
}

TEST_F(SampleCookedCrates, ADamagedCookedFileIsAnErrNamingIt) {
    run_sample(10, "compile");
    if (HasFatalFailure())
        return;
    const std::string whole = cube_record(0.5f);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string bad_magic = whole;
    bad_magic[10] = 'X';
    const std::vector<Case> cases = {
        {"cut inside the mesh", whole.substr(0, whole.size() - 7)},
        {"cut inside the size", whole.substr(0, 8)},
        {"not a cooked mesh", bad_magic},
    };
    for (const Case& c : cases) {
        write_cooked(c.bytes);
        run_sample(10, "damaged");
        if (HasFatalFailure())
            return;
        EXPECT_EQ(cooking_lines(), 0) << c.what;
        EXPECT_GE(console->count_holding("ERR", {"crate", cooked_name}), 1u) << c.what << "\n" << console->transcript();
    }
}

} // namespace sample_cooked_crates_test
