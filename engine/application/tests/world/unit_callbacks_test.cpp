// Script calls that units queue in the world: collision callbacks, mover
// collisions and body events run at the end of the world's update.
#include "world_fixture.h"

#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::idstring;
using world_test::eval;
using world_test::run;

class UnitCallbacks : public world_test::WorldFixture {
protected:
    kvl::ScriptRef global(const char* name) {
        lua_getglobal(L, name);
        kvl::ScriptRef ref(L, -1);
        lua_pop(L, 1);
        return ref;
    }
    static std::string text(const kvl::Vector3& v) {
        return std::to_string(static_cast<int>(v.x)) + "," + std::to_string(static_cast<int>(v.y)) + "," +
               std::to_string(static_cast<int>(v.z));
    }
};

TEST_F(UnitCallbacks, CollisionCallbackGetsNormalTimesRelativeSpeedAfterTheUnitsUpdate) {
    run(L, R"(
        TankBrain = { update = function(self, unit, dt) note('unit update') end }
        handler = {}
        function handler.on_hit(unit, body, other, other_body, position, normal, impulse, velocity, other_velocity)
            note(unit:type() .. ' ' .. other:type() .. ' ' .. tostring(body) .. ' ' .. tostring(other_body))
            note(string.format('%g,%g,%g', position.x, position.y, position.z))
            note(string.format('%g,%g,%g', impulse.x, impulse.y, impulse.z))
            note(string.format('%g,%g,%g', velocity.x, velocity.y, velocity.z))
            note(string.format('%g,%g,%g', other_velocity.x, other_velocity.y, other_velocity.z))
        end)");
    Unit* tank = spawn("tank");
    Unit* crate = spawn("crate");
    tank->set_script_object(global("handler"));
    tank->queue_collision_callback("on_hit", nullptr, crate, nullptr, kvl::Vector3(1, 2, 3), kvl::Vector3(0, 0, 1),
                                   7.5f, kvl::Vector3(4, 0, 0), kvl::Vector3(-4, 0, 0));
    EXPECT_EQ(world->num_queued_script_calls(), 1u);
    EXPECT_EQ(notes(), "");
    world->update(0.1f);
    EXPECT_EQ(notes(), "unit update tank crate nil nil 1,2,3 0,0,7.5 4,0,0 -4,0,0");
    EXPECT_EQ(world->num_queued_script_calls(), 0u);
    // Run once only.
    clear_notes();
    world->update(0.1f);
    EXPECT_EQ(notes(), "unit update");
}

TEST_F(UnitCallbacks, CollisionCallbackNeedsAScriptObjectWithTheFunction) {
    run(L, "handler = { on_hit = function() note('hit') end }");
    Unit* crate = spawn("crate");
    const kvl::Vector3 zero;
    crate->queue_collision_callback("on_hit", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    crate->set_script_object(global("handler"));
    crate->queue_collision_callback("on_miss", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    EXPECT_EQ(world->num_queued_script_calls(), 0u);
    // A unit outside a world queues nothing.
    Unit loose(idstring("crate"), 3);
    loose.set_script_object(global("handler"));
    loose.queue_collision_callback("on_hit", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    EXPECT_EQ(world->num_queued_script_calls(), 0u);
}

TEST_F(UnitCallbacks, CallWhoseUnitIsGoneIsSkippedAndTheOthersRunInOrder) {
    run(L, "handler = { on_hit = function(unit, body, other) note('hit:' .. other:type()) end }");
    Unit* crate = spawn("crate");
    Unit* marker = spawn("marker");
    Unit* shell = spawn("shell");
    const kvl::Vector3 zero;
    crate->set_script_object(global("handler"));
    crate->queue_collision_callback("on_hit", nullptr, marker, nullptr, zero, zero, 1, zero, zero);
    crate->queue_collision_callback("on_hit", nullptr, shell, nullptr, zero, zero, 1, zero, zero);
    crate->queue_collision_callback("on_hit", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    world->delete_unit(shell);
    world->update(0.0f);
    EXPECT_EQ(notes(), "hit:marker hit:crate");
}

TEST_F(UnitCallbacks, ScriptErrorInOneCallLetsTheRestRunThenLeaves) {
    run(L, R"(handler = { bad = function() error('broken callback') end,
                          good = function(unit) note('good') end })");
    Unit* crate = spawn("crate");
    const kvl::Vector3 zero;
    crate->set_script_object(global("handler"));
    crate->queue_collision_callback("bad", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    crate->queue_collision_callback("good", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    try {
        world->update(0.0f);
        ADD_FAILURE() << "no error left the update";
    } catch (const kvl::LuaError& error) {
        EXPECT_NE(std::string(error.what()).find("broken callback"), std::string::npos) << error.what();
    }
    EXPECT_EQ(notes(), "good");
    EXPECT_EQ(world->num_queued_script_calls(), 0u);
}

TEST_F(UnitCallbacks, MoverCollisionNeedsACallbackWithALiveInterpreter) {
    run(L, R"(function on_mover(unit, other, body, point, normal, mv, msv, bv)
                  note(unit:type() .. ' ' .. other:type() .. ' ' .. tostring(body))
                  note(string.format('%g %g %g %g %g', point.x, normal.z, mv.x, msv.y, bv.z))
              end)");
    Unit* tank = spawn("crate");
    Unit* crate = spawn("marker");
    const kvl::Vector3 zero;
    tank->queue_mover_collision_callback(crate, nullptr, zero, zero, zero, zero, zero);
    EXPECT_EQ(world->num_queued_script_calls(), 0u);

    tank->set_mover_collision_callback(global("on_mover"));
    tank->queue_mover_collision_callback(crate, nullptr, kvl::Vector3(5, 0, 0), kvl::Vector3(0, 0, 1),
                                         kvl::Vector3(2, 0, 0), kvl::Vector3(0, 3, 0), kvl::Vector3(0, 0, 4));
    world->update(0.0f);
    EXPECT_EQ(notes(), "crate marker nil 5 1 2 3 4");

    // A callback of an interpreter that is gone queues nothing.
    kvl::ScriptRef stale;
    {
        kvl::LuaInterpreter other{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
        lua_State* O = other.state();
        luaL_dostring(O, "function f() end");
        lua_getglobal(O, "f");
        stale = kvl::ScriptRef(O, -1);
        lua_pop(O, 1);
    }
    tank->set_mover_collision_callback(stale);
    tank->queue_mover_collision_callback(crate, nullptr, zero, zero, zero, zero, zero);
    EXPECT_EQ(world->num_queued_script_calls(), 0u);
}

TEST_F(UnitCallbacks, BodyEventReachesEachExtensionThatHasTheFunction) {
    run(L, R"(
        Sensor = { on_sleep = function(unit, body, flag) note('sensor:' .. unit:type() .. ':' .. tostring(flag)) end }
        Radio = { on_sleep = function(unit, body, flag) note('radio:' .. tostring(body) .. ':' .. tostring(flag)) end,
                  on_wake = function() note('wake') end })");
    Unit* probe = spawn("probe");
    probe->queue_body_event("on_sleep", nullptr, true);
    probe->queue_body_event("on_wake", nullptr, false);
    probe->queue_body_event("on_nothing", nullptr, false);
    EXPECT_EQ(world->num_queued_script_calls(), 3u);
    world->update(0.0f);
    EXPECT_EQ(notes(), "sensor:probe:true radio:nil:true wake");
}

TEST_F(UnitCallbacks, ProgramSwitchDropsTheQueuedCalls) {
    run(L, "handler = { on_hit = function() note('hit') end }");
    Unit* crate = spawn("crate");
    const kvl::Vector3 zero;
    crate->set_script_object(global("handler"));
    crate->queue_collision_callback("on_hit", nullptr, crate, nullptr, zero, zero, 1, zero, zero);
    world->program_switch();
    world->update(0.0f);
    EXPECT_EQ(notes(), "");
}

} // namespace
