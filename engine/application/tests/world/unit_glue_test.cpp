// The unit's small script entries: its slot and editor id, no mover or
// timer yet, and set_moving keeping its scene model awake.
#include "../scene/loader_fixture.h"
#include "world_script_support.h"

#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "../../../korvelx/tests/files/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using world_test::eval;


class UnitGlueTest : public kvl_test::LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        kvl_test::KorvelFile box = kvl_test::korvel_file({"root"}, {kvl_test::korvel_model("gfx_a", 6)});
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        write_start("data/objects/plain.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/></dynamic_object>)");
        start_game();
        units.write("units/plain.xml", R"(<unit slot="6" object="plain.xml"/>)");
        kvl::DiskFileSystem files(units.path());
        database.load(files, "units/");
        world = std::make_unique<World>("world\\", &database);
        L = kvl::LuaInterpreter::current()->state();
        world->push(L);
        lua_setglobal(L, "World");
        world_test::run(L, "u = World:spawn_unit('plain', Vector3(0, 0, 0), Rotation())");
        lua_getglobal(L, "u");
        unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
    }
    // The world's physics scene goes before the game's physics.
    void TearDown() override {
        world.reset();
        kvl_test::LoaderFixture::TearDown();
    }

    // Frames the scene model stays awake for, counted down by its updates.
    int awake_frames() {
        SceneModel& model = *unit->scene_model();
        int frames = 0;
        while (model.needs_update() && frames < 1000) {
            model.finish_update();
            ++frames;
        }
        return frames;
    }

    kvl_test::TempFolder units;
    UnitDatabase database;
    std::unique_ptr<World> world;
    lua_State* L = nullptr;
    Unit* unit = nullptr;
};

TEST_F(UnitGlueTest, SlotEditorIdMoverAndTimer) {
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(eval(L, "u:slot()"), "6");
    EXPECT_EQ(eval(L, "u:editor_id()"), "-1");
    unit->set_id(42);
    EXPECT_EQ(eval(L, "u:editor_id()"), "42");
    EXPECT_EQ(eval(L, "u:mover()"), "nil");
    EXPECT_EQ(eval(L, "u:timer()"), "nil");
    world_test::run(L, "listed = {} for _, n in ipairs(Unit.__properties) do listed[n] = true end");
    EXPECT_EQ(eval(L, "listed.slot and listed.editor_id and listed.timer and not listed.mover"), "true");
}

TEST_F(UnitGlueTest, SetMovingKeepsTheModelAwakeForAtLeastThatManyFrames) {
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->scene_model(), nullptr);
    awake_frames();
    const struct {
        const char* calls;
        int frames;
    } cases[] = {
        {"u:set_moving()", 1},
        {"u:set_moving(nil)", 1},
        {"u:set_moving(30)", 30},
        // A later, shorter wake does not cut a longer one.
        {"u:set_moving(30) u:set_moving(5)", 30},
        {"u:set_moving(5) u:set_moving(30)", 30},
    };
    for (const auto& c : cases) {
        world_test::run(L, c.calls);
        EXPECT_EQ(awake_frames(), c.frames) << c.calls;
    }
}

} // namespace
