// Units without a world: the id map, the place and its transform, warps,
// flags, driving, script extensions and the script class "Unit".
#include "world/unit.h"

#include "world_script_support.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using kvl::idstring;
using world_test::eval;
using world_test::run;
using world_test::script_error;

constexpr float UNIT_TEST_HALF_SQRT2 = 0.70710678f;

void expect_unit_vector_near(const kvl::Vector3& actual, const kvl::Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST(UnitIds, SetIdRefilesMinusOneRemovesAndDeletionForgets) {
    Unit a(idstring("crate"), 3);
    EXPECT_EQ(a.id(), -1);
    EXPECT_EQ(Unit::find_by_id(-1), nullptr);

    a.set_id(870001);
    EXPECT_EQ(Unit::find_by_id(870001), &a);
    a.set_id(870002);
    EXPECT_EQ(Unit::find_by_id(870001), nullptr);
    EXPECT_EQ(Unit::find_by_id(870002), &a);
    a.set_id(-1);
    EXPECT_EQ(Unit::find_by_id(870002), nullptr);
    EXPECT_EQ(Unit::find_by_id(-1), nullptr);

    auto b = std::make_unique<Unit>(idstring("crate"), 3);
    b->set_id(870003);
    EXPECT_EQ(Unit::find_by_id(870003), b.get());
    b.reset();
    EXPECT_EQ(Unit::find_by_id(870003), nullptr);
}

TEST(UnitIds, UnitLeavingAnIdThatAnotherTookLeavesTheOther) {
    Unit a(idstring("crate"), 3);
    Unit b(idstring("crate"), 3);
    a.set_id(870010);
    b.set_id(870010);
    EXPECT_EQ(Unit::find_by_id(870010), &b);
    a.set_id(870011);
    EXPECT_EQ(Unit::find_by_id(870010), &b);
    EXPECT_EQ(Unit::find_by_id(870011), &a);
}

TEST(UnitState, MadeWithTheDefaults) {
    Unit unit(idstring("tank"), 40, 17);
    EXPECT_EQ(unit.name(), idstring("noname"));
    EXPECT_EQ(unit.type_name(), idstring("tank"));
    EXPECT_EQ(unit.slot(), 40);
    EXPECT_EQ(unit.network_id(), 17);
    EXPECT_EQ(Unit(idstring("tank"), 0).network_id(), -1);
    EXPECT_EQ(unit.client_id(), -1);
    EXPECT_EQ(unit.reference_word(), -1);
    EXPECT_EQ(unit.driving(), 2);
    EXPECT_TRUE(unit.enabled());
    EXPECT_TRUE(unit.visible());
    EXPECT_FALSE(unit.mass_unit());
    EXPECT_FALSE(unit.detached());
    EXPECT_FALSE(unit.dead());
    EXPECT_FALSE(unit.frozen());
    EXPECT_EQ(unit.link_parent(), nullptr);
    for (size_t entry : {8u, 9u, 10u})
        EXPECT_FALSE(unit.sparse_index().valid(entry));
    EXPECT_NE(unit.number(), Unit(idstring("tank"), 0).number());

    EXPECT_TRUE(unit.in_slot_mask(SlotMask(3).union_(SlotMask(40))));
    EXPECT_FALSE(unit.in_slot_mask(SlotMask(3).union_(SlotMask(41))));
    EXPECT_THROW(Unit(idstring("tank"), 64), kvl::ErrorWithCStack);
    EXPECT_THROW(Unit(idstring("tank"), -1), kvl::ErrorWithCStack);
}

TEST(UnitPlace, TransformFromPositionAndRotationOrTheRootObject) {
    Unit unit(idstring("tank"), 0);
    unit.set_position(kvl::Vector3(1, 2, 3));
    // A quarter turn about z: x goes to y, y to -x.
    unit.set_rotation(kvl::GQuat(0, 0, UNIT_TEST_HALF_SQRT2, UNIT_TEST_HALF_SQRT2));
    kvl::Matrix4 m = unit.transform();
    expect_unit_vector_near(m.row(0), kvl::Vector3(0, 1, 0), "x axis");
    expect_unit_vector_near(m.row(1), kvl::Vector3(-1, 0, 0), "y axis");
    expect_unit_vector_near(m.row(2), kvl::Vector3(0, 0, 1), "z axis");
    expect_unit_vector_near(m.translation(), kvl::Vector3(1, 2, 3), "translation");

    {
        kvl::Object3D root;
        root.set_position(kvl::Vector3(10, 20, 30));
        root.update_world_transform();
        unit.set_root_object(&root);
        m = unit.transform();
        expect_unit_vector_near(m.translation(), kvl::Vector3(10, 20, 30), "root translation");
        expect_unit_vector_near(m.row(0), kvl::Vector3(1, 0, 0), "root x axis");
    }
    // The root object is held weakly: once it is gone, the unit's own place again.
    EXPECT_EQ(unit.root_object(), nullptr);
    expect_unit_vector_near(unit.transform().translation(), kvl::Vector3(1, 2, 3), "after the root went");
}

TEST(UnitPlace, FrozenUnitKeepsItsPlace) {
    Unit unit(idstring("tank"), 0);
    unit.set_frozen(true);
    unit.set_position(kvl::Vector3(5, 5, 5));
    unit.set_rotation(kvl::GQuat(1, 0, 0, 0));
    expect_unit_vector_near(unit.position(), kvl::Vector3(), "position");
    EXPECT_EQ(unit.rotation(), kvl::GQuat());
    unit.set_frozen(false);
    unit.set_position(kvl::Vector3(5, 5, 5));
    expect_unit_vector_near(unit.position(), kvl::Vector3(5, 5, 5), "thawed");
}

TEST(UnitDriving, FormsByNameAndNumber) {
    const std::pair<const char*, int32_t> forms[] = {
        {"animation", 0}, {"script", 1}, {"orientation_object", 2}};
    for (const auto& [form, driving] : forms) {
        Unit unit(idstring("tank"), 0);
        unit.set_driving(driving == 0 ? 1 : 0);
        unit.set_driving(std::string(form));
        EXPECT_EQ(unit.driving(), driving) << form;
    }
    Unit unit(idstring("tank"), 0);
    unit.set_driving(1);
    kvl::LogCapture log;
    unit.set_driving(std::string("Script"));
    EXPECT_EQ(unit.driving(), 1);
    EXPECT_TRUE(log.contains("ERR", "[Unit:set_driving] Unknown form of driving Script")) << log.lines().size();
    EXPECT_THROW(unit.set_driving(3), kvl::ErrorWithCStack);
    EXPECT_THROW(unit.set_driving(-1), kvl::ErrorWithCStack);
    EXPECT_EQ(unit.driving(), 1);
}

class UnitScript : public ::testing::Test {
protected:
    UnitScript() {
        kvl::script::bind_value_classes(L);
        unit = std::make_unique<Unit>(idstring("tank"), 5);
        unit->push(L);
        lua_setglobal(L, "u");
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<Unit> unit;
};

TEST_F(UnitScript, NameTypeEnabledAndBodies) {
    unit->set_name(idstring("player_tank"));
    const std::pair<const char*, const char*> cases[] = {
        {"u:name()", "player_tank"},
        {"u:type()", "tank"},
        {"u:enabled()", "true"},
        {"u:num_bodies()", "0"},
        {"Unit.type_name", "Unit"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(eval(L, code), expected) << code;
    // Properties are named as such.
    EXPECT_EQ(eval(L, "(function() local s = {} for _, n in ipairs(Unit.__properties) do s[n] = true end "
                      "return tostring(s.name and s.type and s.rotation and s.enabled and s.num_bodies) end)()"),
              "true");
    EXPECT_EQ(eval(L, "Unit.__property_writers[1]"), "set_visible");
}

TEST_F(UnitScript, EnabledAndVisibleAreSeparateFlags) {
    const std::pair<bool, bool> combinations[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& [enabled, visible] : combinations) {
        unit->set_enabled(enabled);
        run(L, std::string("u:set_visible(") + (visible ? "true" : "false") + ")");
        EXPECT_EQ(unit->visible(), visible);
        EXPECT_EQ(unit->enabled(), enabled);
        EXPECT_EQ(eval(L, "u:enabled()"), enabled ? "true" : "false");
    }
}

TEST_F(UnitScript, RotationIsTheTransformsRotation) {
    unit->set_rotation(kvl::GQuat(0, 0, UNIT_TEST_HALF_SQRT2, UNIT_TEST_HALF_SQRT2));
    kvl::script::StackGuard guard(L);
    kvl::script::State(L).run_string("return u:rotation()");
    const kvl::GQuat q = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, -1);
    // The quaternion or its negation: both are the same rotation.
    const float sign = q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(sign * q.y, 0.0f, 1e-5f);
    EXPECT_NEAR(sign * q.z, UNIT_TEST_HALF_SQRT2, 1e-5f);
    EXPECT_NEAR(sign * q.w, UNIT_TEST_HALF_SQRT2, 1e-5f);
}

TEST_F(UnitScript, WarpToMovesAtTheNextUpdate) {
    unit->set_position(kvl::Vector3(1, 1, 1));
    run(L, "u:warp_to(Vector3(4, 5, 6), Rotation(Vector3(0, 0, 1), 90))");
    EXPECT_TRUE(unit->has_pending_warp());
    expect_unit_vector_near(unit->position(), kvl::Vector3(1, 1, 1), "before the update");
    unit->update();
    EXPECT_FALSE(unit->has_pending_warp());
    expect_unit_vector_near(unit->position(), kvl::Vector3(4, 5, 6), "after the update");
    EXPECT_NEAR(unit->rotation().z, UNIT_TEST_HALF_SQRT2, 1e-5f);
    EXPECT_NEAR(unit->rotation().w, UNIT_TEST_HALF_SQRT2, 1e-5f);
    // One warp, one move: the next update leaves a new place alone.
    unit->set_position(kvl::Vector3(7, 7, 7));
    unit->update();
    expect_unit_vector_near(unit->position(), kvl::Vector3(7, 7, 7), "second update");
    // A warp needs a vector and a rotation.
    EXPECT_FALSE(script_error(L, "u:warp_to(Vector3(1, 2, 3))").empty());
    EXPECT_FALSE(unit->has_pending_warp());
}

TEST_F(UnitScript, SetDrivingForms) {
    run(L, "u:set_driving('animation')");
    EXPECT_EQ(unit->driving(), 0);
    run(L, "u:set_driving('script')");
    EXPECT_EQ(unit->driving(), 1);
    kvl::LogCapture log;
    run(L, "u:set_driving('sideways')");
    EXPECT_EQ(unit->driving(), 1);
    EXPECT_TRUE(log.contains("ERR", "[Unit:set_driving] Unknown form of driving sideways"));
    run(L, "u:set_driving('orientation_object')");
    EXPECT_EQ(unit->driving(), 2);
}

TEST_F(UnitScript, DeadUnitsMethodsRaise) {
    run(L, "dead = u");
    unit.reset();
    for (const char* method : {"name", "type", "rotation", "enabled", "num_bodies", "set_visible", "warp_to",
                               "set_driving"}) {
        const std::string message = script_error(L, std::string("dead:") + method + "()");
        EXPECT_NE(message.find("Unit"), std::string::npos) << method << ": " << message;
        EXPECT_NE(message.find(method), std::string::npos) << method << ": " << message;
    }
}

TEST_F(UnitScript, ExtensionsArePushedByNameOrNil) {
    run(L, "damage = { hits = 3 }");
    lua_getglobal(L, "damage");
    unit->add_extension(idstring("damage"), kvl::ScriptRef(L, -1));
    lua_pop(L, 1);

    unit->push_extension(idstring("damage"), L);
    lua_getglobal(L, "damage");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);

    unit->push_extension(idstring("armour"), L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(UnitScript, ExtensionCallbackGetsTheTargetFirstThenTheFrame) {
    run(L, "damage = { scale = 10 } function damage.hit(self, a, b) return self.scale * a + b, 'done' end\n"
           "handler = { scale = 100 } function handler.hit(self, a, b) return self.scale * a - b end");
    lua_getglobal(L, "damage");
    unit->add_extension(idstring("damage"), kvl::ScriptRef(L, -1));
    lua_pop(L, 1);
    lua_getglobal(L, "handler");
    const kvl::ScriptRef handler(L, -1);
    lua_pop(L, 1);

    {
        kvl::script::StackGuard guard(L);
        lua_pushnumber(L, 4);
        lua_pushnumber(L, 2);
        const kvl::script::Stack frame(L, lua_gettop(L) - 1);
        const kvl::script::Stack results =
            unit->call_extension_callback(frame, idstring("damage"), kvl::ScriptRef(), "hit");
        ASSERT_EQ(results.num_values(), 2);
        EXPECT_EQ(lua_tonumber(L, results.first()), 42);
        EXPECT_STREQ(lua_tostring(L, results.first() + 1), "done");
    }
    {
        // The empty extension name calls the callback object.
        kvl::script::StackGuard guard(L);
        lua_pushnumber(L, 4);
        lua_pushnumber(L, 2);
        const kvl::script::Stack frame(L, lua_gettop(L) - 1);
        const kvl::script::Stack results = unit->call_extension_callback(frame, idstring(), handler, "hit");
        ASSERT_EQ(results.num_values(), 1);
        EXPECT_EQ(lua_tonumber(L, results.first()), 398);
    }
    {
        // A missing extension or function: nothing is called, no results.
        kvl::script::StackGuard guard(L);
        const kvl::script::Stack frame(L);
        EXPECT_EQ(unit->call_extension_callback(frame, idstring("armour"), handler, "hit").num_values(), 0);
        EXPECT_EQ(unit->call_extension_callback(frame, idstring("damage"), handler, "miss").num_values(), 0);
    }
}

TEST_F(UnitScript, ExtensionCallbackWithNeitherNameNorObjectLogsAndCallsNothing) {
    // A state machine's callback key without a registered object is the
    // author's mistake: one line, no call, and the game goes on.
    kvl::script::StackGuard guard(L);
    const kvl::script::Stack frame(L);
    kvl::LogCapture log;
    EXPECT_EQ(unit->call_extension_callback(frame, idstring(), kvl::ScriptRef(), "on_land").num_values(), 0);
    EXPECT_EQ(lua_gettop(L), frame.top());
    EXPECT_TRUE(log.contains("ERR", "[Unit] Trying to call on_land callback with neither extension name nor "
                                    "object. Have you reloaded state machine and not registered all callbacks?"));
}

} // namespace
