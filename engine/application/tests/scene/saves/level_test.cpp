// Levels from scripts: layers, units by editor id, level data, the version-1
// file read and written, "create" and "unit_data", and damaged files.
#include "../../world/world_fixture.h"

#include "scene/saves/level.h"

#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using world_test::eval;
using world_test::run;
using world_test::script_error;

// Little-endian pieces of a hand-written level file.
struct Bytes {
    std::string data;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& text(const std::string& t) {
        data += t;
        data.push_back('\0');
        return *this;
    }
    Bytes& raw(const std::string& r) {
        data += r;
        return *this;
    }
};

class LevelTest : public world_test::WorldFixture {
protected:
    LevelTest() {
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.path()));
        // The class registers with its first level.
        delete new Level();
    }
    ~LevelTest() override {
        run(L, "for _, level in ipairs(levels or {}) do if level:alive() then level:destroy() end end");
    }

    std::string file(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }
    // The unit the expression gives, null for anything else.
    Unit* unit_of(const std::string& code) {
        run(L, "picked = " + code);
        lua_getglobal(L, "picked");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }

    std::unique_ptr<kvl::VirtualFileSystem> files;
};

// One layer "props" holding a crate (editor id 7) whose data is the number
// 2.5, and level data "title" = true; the texts in the file's order.
std::string props_file() {
    Bytes b;
    b.u32(1).u32(3).text("props").text("crate").text("title");
    b.u32(1).u32(0).u32(1);
    b.u32(1).u32(7).f32(100.0f).f32(-50.0f).f32(25.0f).f32(0.0f).f32(0.0f).f32(0.6f).f32(0.8f);
    b.u32(8).u32(kvl::ScriptSerializer::NUMBER_TAG).f32(2.5f);
    b.u32(1).u32(2).u32(5).u32(kvl::ScriptSerializer::BOOLEAN_TAG).raw(std::string(1, '\1'));
    return b.data;
}

TEST_F(LevelTest, ANewLevelSavedAtOnceIsSixteenBytes) {
    run(L, "levels = {Level:new()} levels[1]:save('empty.lvl')");
    EXPECT_EQ(file("empty.lvl"), Bytes().u32(1).u32(0).u32(0).u32(0).data);
}

TEST_F(LevelTest, AHandWrittenFileReadsAndWritesBackTheSameBytes) {
    write("props.lvl", props_file());
    run(L, "level = Level:load('props.lvl') levels = {level}");
    EXPECT_EQ(eval(L, "table.concat(level:layers(), ',')"), "props");
    EXPECT_EQ(eval(L, "level:data('title')"), "true");
    run(L, "d = level:unit_data()[1]");
    EXPECT_EQ(eval(L, "d[1]"), "crate");
    EXPECT_EQ(eval(L, "d[2].x .. ' ' .. d[2].y .. ' ' .. d[2].z"), "100 -50 25");
    lua_getglobal(L, "d");
    lua_rawgeti(L, -1, 3);
    const kvl::GQuat rotation = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, -1);
    lua_pop(L, 2);
    EXPECT_EQ(rotation.z, 0.6f);
    EXPECT_EQ(rotation.w, 0.8f);
    EXPECT_EQ(eval(L, "d[4]"), "7");
    EXPECT_EQ(eval(L, "d[5]"), "2.5");
    run(L, "level:save('again.lvl')");
    EXPECT_EQ(file("again.lvl"), props_file());
}

TEST_F(LevelTest, LoadedTextsComeFirstAndEachOnce) {
    write("props.lvl", props_file());
    run(L, "level = Level:load('props.lvl') levels = {level}");
    Unit* tank = spawn("tank");
    tank->set_id(3);
    run(L, "level:set_layer('tanks') level:add_unit(last, 'x') level:set_layer('props') level:add_data('z', 1)");
    run(L, "level:save('grown.lvl')");
    const std::string grown = file("grown.lvl");
    // props, crate, title, then what came since: tanks, tank, z.
    const std::string table = Bytes().u32(1).u32(6).text("props").text("crate").text("title").text("tanks").text("tank").text("z").data;
    EXPECT_EQ(grown.substr(0, table.size()), table);
}

TEST_F(LevelTest, LayersUnitsAndDataComeBackThroughAFile) {
    Unit* crate = spawn("crate", 10.0f);
    crate->set_id(41);
    Unit* tank = spawn("tank", 20.0f);
    tank->set_id(42);
    run(L, "level = Level:new() levels = {level}");
    run(L, "level:set_layer('a') level:set_layer('b') level:set_layer('a')");
    crate->push(L);
    lua_setglobal(L, "crate");
    tank->push(L);
    lua_setglobal(L, "tank");
    run(L, "level:add_unit(crate, {friend = tank, n = 3}) level:set_layer('b') level:add_unit(tank, 'lone')");
    run(L, "level:set_layer('a') level:add_unit(tank, nil) level:add_data('boss', tank)");
    EXPECT_EQ(eval(L, "table.concat(level:layers(), ',')"), "a,b");
    run(L, "level:save('two.lvl') copy = Level:load('two.lvl') levels[2] = copy");
    EXPECT_EQ(eval(L, "table.concat(copy:layers(), ',')"), "a,b");
    EXPECT_EQ(eval(L, "#copy:unit_data() .. ' ' .. #copy:unit_data('b') .. ' ' .. #copy:unit_data('a', 'b')"), "3 1 3");
    EXPECT_EQ(eval(L, "copy:unit_data('a')[1][5].friend == tank"), "true");
    EXPECT_EQ(eval(L, "copy:unit_data('a')[2][1]"), "tank");
    EXPECT_EQ(eval(L, "copy:unit_data('a')[2][5]"), "nil");
    EXPECT_EQ(eval(L, "copy:data('boss') == tank"), "true");

    // "create" spawns the chosen layers' units in the level's order, with
    // their editor ids, data resolving units by id.
    tank->set_id(-1);
    run(L, "made = copy:create('b', 'a')");
    EXPECT_EQ(eval(L, "#made"), "3");
    std::vector<Unit*> made;
    for (int i = 1; i <= 3; ++i) {
        made.push_back(unit_of("made[" + std::to_string(i) + "][1]"));
        ASSERT_NE(made.back(), nullptr) << i;
    }
    EXPECT_EQ(made[0]->id(), 41);
    EXPECT_EQ(made[1]->id(), 42);
    EXPECT_EQ(made[2]->id(), 42);
    EXPECT_EQ(made[0]->type_name(), kvl::idstring("crate"));
    EXPECT_EQ(made[0]->position().x, 10.0f);
    EXPECT_EQ(eval(L, "made[3][2]"), "lone");
    // Each unit's data is read as the unit is made: the crate's friend (42)
    // did not exist yet.
    EXPECT_EQ(eval(L, "tostring(made[1][2].friend) .. ' ' .. made[1][2].n"), "nil 3");
}

TEST_F(LevelTest, CreateChoosesLayersByName) {
    Unit* crate = spawn("crate");
    crate->set_id(5);
    run(L, "level = Level:new() levels = {level} level:set_layer('a') level:add_unit(last, nil)");
    const size_t before = manager().num_units();
    struct Case {
        const char* arguments;
        const char* count;
    } cases[] = {{"'nowhere'", "0"}, {"{disable_culling = true}", "0"}, {"{}, 'nowhere'", "0"}, {"'a'", "1"}, {"", "1"}};
    size_t spawned = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(eval(L, std::string("#level:create(") + c.arguments + ")"), c.count) << c.arguments;
        spawned += std::string(c.count) == "1" ? 1 : 0;
    }
    EXPECT_EQ(manager().num_units(), before + spawned);
    // An unknown unit type gives an entry without a unit.
    write("ghost.lvl", Bytes().u32(1).u32(2).text("l").text("ghost").u32(1).u32(0).u32(1).u32(1).u32(9)
                           .f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1).u32(0).u32(0).data);
    run(L, "ghost = Level:load('ghost.lvl') levels[2] = ghost made = ghost:create()");
    EXPECT_EQ(eval(L, "#made .. ' ' .. tostring(made[1][1]) .. ' ' .. tostring(made[1][2])"), "1 nil nil");
}

TEST_F(LevelTest, MissingDataReadsNilAndIsWrittenEmpty) {
    run(L, "level = Level:new() levels = {level}");
    EXPECT_EQ(eval(L, "level:data('never')"), "nil");
    run(L, "level:save('keyed.lvl')");
    EXPECT_EQ(file("keyed.lvl"), Bytes().u32(1).u32(1).text("never").u32(0).u32(1).u32(0).u32(0).data);
}

TEST_F(LevelTest, AddUnitNeedsALayerAndUnitsInDataNeedIds) {
    spawn("crate");
    run(L, "level = Level:new() levels = {level}");
    const std::string fresh = script_error(L, "level:add_unit(last, 1)");
    EXPECT_THAT(fresh, HasSubstr("_current_layer < _layers.size()"));
    EXPECT_THAT(fresh, HasSubstr("must set_layer before add_unit"));
    EXPECT_THAT(script_error(L, "level:add_data('k', {last})"), HasSubstr("unit->editor_id() != -1"));
}

TEST_F(LevelTest, DamagedFilesAreRefusedBeforeAnythingIsSized) {
    const std::string layer_head = Bytes().u32(1).u32(1).text("l").data;
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"version 2", Bytes().u32(2).u32(0).u32(0).u32(0).data, "Unknown level file version."},
        {"lying text count", Bytes().u32(1).u32(0x7FFFFFFF).data, "String table"},
        {"lying layer count", Bytes().u32(1).u32(0).u32(0x7FFFFFFF).data, ""},
        {"lying unit count", Bytes().raw(layer_head).u32(1).u32(0).u32(0x10000000).data, ""},
        {"text index outside", Bytes().raw(layer_head).u32(1).u32(5).u32(0).data, "outside the string table"},
        {"lying data length", Bytes().u32(1).u32(1).text("k").u32(0).u32(1).u32(0).u32(0xFFFFFFF0).data, ""},
        {"cut short", Bytes().u32(1).u32(0).u32(0).data, ""},
    };
    for (const Case& c : cases) {
        write("bad.lvl", c.bytes);
        const std::string error = script_error(L, "Level:load('bad.lvl')");
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
    }
}

// Placements the spawn would refuse with a check naming neither the file nor
// the unit are refused by the reader, naming both.
TEST_F(LevelTest, PlacementsThatNoWorldHoldsAreRefusedNamingTheFileAndTheUnit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float position[3];
        float rotation[4];
    } cases[] = {
        {"NaN x", {nan, 0, 0}, {0, 0, 0, 1}},
        {"+inf y", {0, inf, 0}, {0, 0, 0, 1}},
        {"-inf z", {0, 0, -inf}, {0, 0, 0, 1}},
        {"1e30 x", {1e30f, 0, 0}, {0, 0, 0, 1}},
        {"-1e30 z", {0, 0, -1e30f}, {0, 0, 0, 1}},
        {"NaN rotation", {0, 0, 0}, {nan, 0, 0, 1}},
        {"infinite rotation", {0, 0, 0}, {0, inf, 0, 1}},
        {"zero rotation", {0, 0, 0}, {0, 0, 0, 0}},
        {"rotation of length 2", {0, 0, 0}, {0, 0, 0, 2}},
        {"rotation of length 0.5", {0, 0, 0}, {0, 0.3f, 0, 0.4f}},
        {"huge rotation", {0, 0, 0}, {3e38f, 3e38f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Layer "props": a good crate first, then the damaged one (unit 1, editor id 9).
        Bytes b;
        b.u32(1).u32(2).text("props").text("crate");
        b.u32(1).u32(0).u32(2);
        b.u32(1).u32(7).f32(1).f32(2).f32(3).f32(0).f32(0).f32(0.6f).f32(0.8f).u32(0);
        b.u32(1).u32(9);
        for (float v : c.position) b.f32(v);
        for (float v : c.rotation) b.f32(v);
        b.u32(0).u32(0);
        write("placed.lvl", b.data);
        const std::string error = script_error(L, "Level:load('placed.lvl')");
        EXPECT_THAT(error, HasSubstr("placed.lvl"));
        EXPECT_THAT(error, HasSubstr("Unit 1 ('crate', editor id 9) of layer 'props'"));
    }
    // The limits themselves still read: 1e10 cm and a rotation 0.5 % long.
    Bytes b;
    b.u32(1).u32(2).text("props").text("crate");
    b.u32(1).u32(0).u32(1);
    b.u32(1).u32(9).f32(1e10f).f32(-1e10f).f32(0).f32(0).f32(0).f32(0).f32(1.005f).u32(0).u32(0);
    write("edge.lvl", b.data);
    run(L, "edge = Level:load('edge.lvl') levels = {edge}");
    EXPECT_EQ(eval(L, "edge:unit_data()[1][2].x == 1e10 and edge:unit_data()[1][2].y == -1e10"), "true");
}

TEST_F(LevelTest, ADestroyedLevelIsDeadAndItsMethodsRaise) {
    run(L, "level = Level:new() level:destroy()");
    EXPECT_EQ(eval(L, "level:alive()"), "false");
    for (const char* call : {"level:layers()", "level:set_layer('a')", "level:save('x.lvl')", "level:create()",
                             "level:destroy()"})
        EXPECT_THAT(script_error(L, call), HasSubstr("Level")) << call;
}

} // namespace
