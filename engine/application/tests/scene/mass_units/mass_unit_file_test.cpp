// Mass unit files: save, load and list through the engine's files, with
// hand-written files of every version, frequencies and damaged counts.
#include "../mass_unit_fixture.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using world_test::eval;
using world_test::run;

// Little-endian file bytes written by hand.
struct MassFileBytes {
    std::string data;
    MassFileBytes& u32(uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            data.push_back(static_cast<char>((v >> s) & 0xFF));
        return *this;
    }
    MassFileBytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    MassFileBytes& text(const std::string& t) {
        data += t;
        data.push_back('\0');
        return *this;
    }
    // A unit at (x, y, z) with the identity rotation.
    MassFileBytes& unit(float x, float y = 0.0f, float z = 0.0f) { return f32(x).f32(y).f32(z).f32(0).f32(0).f32(0).f32(1); }
};

class MassUnitFile : public mass_unit_test::MassUnitFixture {
protected:
    MassUnitFile() : files(std::make_unique<kvl::DiskFileSystem>(folder.path())) {}

    void write(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }
    std::string read(const std::string& name) {
        std::ifstream in(folder.path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t records(const char* type) { return manager->unit_positions(idstring(type)).size(); }
    // The x of each placed unit of the type, sorted.
    std::vector<float> xs(const char* type) {
        std::vector<float> out;
        for (const kvl::Vector3& p : manager->unit_positions(idstring(type)))
            out.push_back(p.x);
        std::sort(out.begin(), out.end());
        return out;
    }
    size_t instances(const char* type) { return world->unit_manager().num_units_of_type(idstring(type)); }

    kvl::VirtualFileSystem files;
};

TEST_F(MassUnitFile, SaveThenLoadGivesTheSamePlacements) {
    // Three trees within 1,300 cm of each other and one far away: a pool of 3.
    const kvl::GQuat turned(0.0f, 0.0f, 0.70710678f, 0.70710678f);
    manager->spawn_unit(L, idstring("tree"), {0, 0, 0}, turned);
    spawn("tree", {500, 0, 0});
    spawn("tree", {1000, 0, 0});
    spawn("tree", {90000, 0, 0});
    spawn("rock", {10, 0, 0});
    run(L, "MassUnits:save('woods.mass')");

    MassFileBytes expected;
    expected.u32(0xABCDEF00).u32(3).text("tree").u32(3).u32(4);
    const std::string file = read("woods.mass");
    ASSERT_GE(file.size(), expected.data.size() + 4 * 28);
    EXPECT_EQ(file.substr(0, expected.data.size()), expected.data);
    // Only the tree block: the enable type is never written.
    EXPECT_EQ(file.size(), expected.data.size() + 4 * 28);
    EXPECT_EQ(eval(L, "table.concat(MassUnits:list('woods.mass'), ' ')"), "tree");

    const std::vector<float> before = xs("tree");
    manager->delete_all_units();
    EXPECT_EQ(records("tree"), 0u);
    run(L, "MassUnits:load('woods.mass')");
    EXPECT_EQ(xs("tree"), before);
    // The saved pool size, at frequency 100: three instances.
    EXPECT_EQ(instances("tree"), 3u);
    // The rotation comes back within a packing step.
    bool found = false;
    for (const kvl::GQuat& q : manager->unit_rotations(idstring("tree")))
        if (std::fabs(q.z) > 0.5f) {
            found = true;
            EXPECT_NEAR(std::fabs(q.z), 0.70710678f, 0.003f);
            EXPECT_NEAR(std::fabs(q.w), 0.70710678f, 0.003f);
        }
    EXPECT_TRUE(found);
    // Offset and renames.
    manager->delete_all_units();
    run(L, "MassUnits:load('woods.mass', Vector3(7, 0, 0), {tree = 'tall'})");
    EXPECT_EQ(records("tree"), 0u);
    EXPECT_EQ(xs("tall"), (std::vector<float>{7, 507, 1007, 90007}));
}

TEST_F(MassUnitFile, OlderVersionsAndFilesWithoutMagicLoad) {
    // Version 2: no pool counts; each pool block preloads one instance.
    write("v2.mass", MassFileBytes().u32(0xABCDEF00).u32(2).text("tree").u32(2).unit(1).unit(2).text("rock").u32(1).unit(3)
                         .data);
    // No magic: blocks from the first byte.
    write("v0.mass", MassFileBytes().text("tree").u32(1).unit(40).data);
    run(L, "MassUnits:set_frequency('tree', 0)");
    run(L, "MassUnits:load('v2.mass')");
    EXPECT_EQ(instances("tree"), 1u);
    EXPECT_EQ(instances("rock"), 1u);
    run(L, "MassUnits:clear_frequencies()");
    run(L, "MassUnits:load('v2.mass')");
    EXPECT_EQ(xs("tree"), (std::vector<float>{1, 2}));
    EXPECT_EQ(instances("tree"), 2u);
    run(L, "MassUnits:load('v0.mass')");
    EXPECT_EQ(xs("tree"), (std::vector<float>{1, 2, 40}));
    EXPECT_EQ(instances("tree"), 3u);
    EXPECT_EQ(eval(L, "table.concat(MassUnits:list('v2.mass'), ' ')"), "tree rock");
    EXPECT_EQ(eval(L, "table.concat(MassUnits:list('v0.mass'), ' ')"), "tree");
    // A missing file loads and lists nothing.
    run(L, "MassUnits:load('none.mass')");
    EXPECT_EQ(eval(L, "#MassUnits:list('none.mass')"), "0");
    EXPECT_EQ(xs("tree").size(), 3u);
}

TEST_F(MassUnitFile, FrequenciesThinTheSameUnitsOnEveryLoad) {
    MassFileBytes file;
    file.u32(0xABCDEF00).u32(3).text("tree").u32(10).u32(200);
    for (int i = 0; i < 200; ++i)
        file.unit(static_cast<float>(i));
    write("many.mass", file.data);
    // Which units the generator keeps at a percentage: state from 0, one
    // draw per unit, kept when percent >= state x 2^-32 x 100.
    const auto oracle = [](float percent) {
        std::vector<float> kept;
        uint32_t state = 0;
        for (int i = 0; i < 200; ++i) {
            state = state * 1664525u + 1013904223u;
            if (percent >= static_cast<float>(state) * 2.3283064e-8f)
                kept.push_back(static_cast<float>(i));
        }
        return kept;
    };
    const struct {
        float percent;
        size_t pool;
    } cases[] = {{100, 10}, {0, 0}, {50, 5}, {25, 2}};
    for (const auto& c : cases) {
        for (int load = 0; load < 2; ++load) {
            manager->delete_all_units();
            manager->set_frequency(idstring("tree"), c.percent);
            run(L, "MassUnits:load('many.mass')");
            EXPECT_EQ(xs("tree"), oracle(c.percent)) << c.percent;
            EXPECT_EQ(instances("tree"), c.pool) << c.percent;
        }
    }
    EXPECT_EQ(oracle(100).size(), 200u);
    EXPECT_TRUE(oracle(0).empty());
    EXPECT_GT(oracle(50).size(), 70u);
    EXPECT_LT(oracle(50).size(), 130u);
}

TEST_F(MassUnitFile, ALyingCountOrACutBlockStopsWithOneWarning) {
    const std::string good = MassFileBytes().u32(0xABCDEF00).u32(3).text("rock").u32(1).u32(1).unit(5).data;
    const struct {
        const char* what;
        std::string tail;
        std::vector<float> trees;
        const char* listed;
    } cases[] = {
        {"count far past the data", MassFileBytes().text("tree").u32(1).u32(0x7FFFFFFF).unit(1).unit(2).data, {1, 2},
         "rock tree"},
        {"count one past the data", MassFileBytes().text("tree").u32(1).u32(3).unit(1).unit(2).data, {1, 2}, "rock tree"},
        {"cut inside a unit", MassFileBytes().text("tree").u32(1).u32(2).unit(1).data + std::string(12, '\0'), {1},
         "rock tree"},
        {"cut inside the count", MassFileBytes().text("tree").u32(1).data + std::string(2, '\0'), {}, "rock"},
        {"cut inside the name", std::string("tre"), {}, "rock"},
    };
    for (const auto& c : cases) {
        manager->delete_all_units();
        write("bad.mass", good + c.tail);
        kvl::LogCapture log;
        EXPECT_NO_THROW(run(L, "MassUnits:load('bad.mass')")) << c.what;
        EXPECT_EQ(xs("tree"), c.trees) << c.what;
        EXPECT_EQ(xs("rock"), (std::vector<float>{5})) << c.what;
        EXPECT_EQ(eval(L, "table.concat(MassUnits:list('bad.mass'), ' ')"), c.listed) << c.what;
        int warnings = 0;
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.channel == "WRN" && line.text.find("bad.mass") != std::string::npos)
                ++warnings;
        // One for the load, one for the list.
        EXPECT_EQ(warnings, 2) << c.what;
    }
}

} // namespace
