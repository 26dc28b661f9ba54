// The constraint methods of the script class "Unit" on a started game with
// Bullet: queries, script-made hinges and sockets, their argument errors,
// and the warning for a name the unit does not have.
#include "constraint_world_fixture.h"

#include "world/unit.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>

namespace constraint_script_test {

class ConstraintScriptTest : public constraint_world_test::ConstraintWorldTest {
protected:
    // The pinned chain without a link; its bodies are "anchor" and "weight".
    Unit& spawn_chain() {
        start("");
        Unit* unit = spawn("chain");
        EXPECT_NE(unit, nullptr);
        body(*unit, "anchor_body").push(L);
        lua_setglobal(L, "anchor");
        body(*unit, "weight_body").push(L);
        lua_setglobal(L, "weight");
        return *unit;
    }
};

TEST_F(ConstraintScriptTest, TheUnitAnswersForItsConstraints) {
    spawn_chain();
    EXPECT_EQ(world_test::eval(L, "last:has_constraint('pin')"), "true");
    EXPECT_EQ(world_test::eval(L, "last:constraint_type('pin')"), "ball_and_socket");
    EXPECT_EQ(world_test::eval(L, "last:is_constraint_enabled('pin')"), "true");
    world_test::run(L, "last:disable_constraint('pin')");
    EXPECT_EQ(world_test::eval(L, "last:is_constraint_enabled('pin')"), "false");
    world_test::run(L, "last:remove_constraint('pin')");
    EXPECT_EQ(world_test::eval(L, "last:has_constraint('pin')"), "false");
    EXPECT_EQ(world_test::eval(L, "last:constraint_type('pin')"), "nil");
}

TEST_F(ConstraintScriptTest, AnUnknownNameIsAWarning) {
    spawn_chain();
    kvl::LogCapture log;
    world_test::run(L, "last:configure_constraint('gate', 'max_limit', 4)");
    EXPECT_TRUE(log.contains("WRN", "[SceneModel] Constraint not found gate"));
}

// A socket made by the script holds the weight where the anchor holds it.
TEST_F(ConstraintScriptTest, AScriptMadeSocketHoldsTheWeight) {
    Unit& unit = spawn_chain();
    world_test::run(L, "last:make_ball_and_socket('tie', anchor, weight, Vector3(0, 0, -50))");
    EXPECT_EQ(world_test::eval(L, "last:constraint_type('tie')"), "ball_and_socket");
    EXPECT_EQ(world_test::eval(L, "last:is_constraint_enabled('tie')"), "true");
    const int32_t id = constraint_id(unit, "tie");
    EXPECT_TRUE(manager().has_joint(id));
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_NEAR(body(unit, "weight_body").position().z, -100.0f, 2.0f);
    world_test::run(L, "last:disable_constraint('tie')");
    EXPECT_FALSE(manager().has_joint(id));
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_LT(body(unit, "weight_body").position().z, -120.0f);
}

// The hinge's arguments: name, bodies (nil for the world), pivot, axis,
// angles in degrees and friction.
TEST_F(ConstraintScriptTest, AScriptMadeHingeTakesItsArguments) {
    Unit& unit = spawn_chain();
    world_test::run(
        L, "last:make_limited_hinge('door', nil, weight, Vector3(0, 0, -100), Vector3(0, 2, 0), -45, 30, 0.5)");
    const ConstraintDesc* made = manager().description(constraint_id(unit, "door"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type, kvl::idstring("limited_hinge"));
    EXPECT_EQ(made->body_a.get(), nullptr);
    EXPECT_EQ(made->body_b.get(), &body(unit, "weight_body"));
    EXPECT_EQ(made->pivot, kvl::Vector3(0, 0, -100));
    EXPECT_EQ(made->axis, kvl::Vector3(0, 2, 0));
    EXPECT_NEAR(made->min_angle, -0.785398f, 1e-5f);
    EXPECT_NEAR(made->max_angle, 0.523599f, 1e-5f);
    EXPECT_FLOAT_EQ(made->friction, 0.5f);
    EXPECT_TRUE(manager().has_joint(constraint_id(unit, "door")));
}

// A socket from unit A's weight to unit C's: once C is deleted, turning
// the socket off and on again on A finds it broken, says so once, makes no
// joint, and A goes cleanly.
TEST_F(ConstraintScriptTest, ASocketWhoseOtherUnitWasDeletedIsBrokenAndSaysSo) {
    Unit& first = spawn_chain();
    world_test::run(L, "a = last a_weight = weight");
    Unit* other = spawn("chain", "Vector3(300, 0, 0), Rotation()");
    ASSERT_NE(other, nullptr);
    body(*other, "weight_body").push(L);
    lua_setglobal(L, "c_weight");
    world_test::run(L, "c = last");
    world_test::run(L, "a:make_ball_and_socket('tie', a_weight, c_weight, Vector3(0, 0, -100))");
    const int32_t id = constraint_id(first, "tie");
    EXPECT_TRUE(manager().has_joint(id));
    kvl::LogCapture log;
    world_test::run(L, "World:delete_unit(c)");
    frame();
    EXPECT_FALSE(manager().has_joint(id));
    world_test::run(L, "a:disable_constraint('tie') a:enable_constraint('tie') a:disable_constraint('tie') "
                       "a:enable_constraint('tie')");
    EXPECT_FALSE(manager().has_joint(id));
    EXPECT_EQ(manager().bodies(id).second, nullptr);
    int lines = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "WRN" && line.text.find("[ConstraintManager] Constraint tie lost a body with its unit: "
                                                     "it is broken and gets no joint.") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1);
    // The pin still holds A's anchor; A's weight falls free.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_LT(body(first, "weight_body").position().z, -120.0f);
    world_test::run(L, "World:delete_unit(a)");
    frame();
}

struct ArgumentCase {
    const char* call;
    const char* message;
};

class ConstraintScriptArgumentTest : public ConstraintScriptTest,
                                     public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ConstraintScriptArgumentTest, TooFewArgumentsMakeNothing) {
    Unit& unit = spawn_chain();
    const std::string error = world_test::script_error(L, GetParam().call);
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(unit.scene_model()->constraints()->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ConstraintScriptArgumentTest,
    ::testing::Values(
        ArgumentCase{"last:make_limited_hinge('door', nil, weight, Vector3(0, 0, 0), Vector3(0, 1, 0), -45, 30)",
                     "[ConstraintManager] Need 8 arguments to make a limited hinge."},
        ArgumentCase{"last:make_ball_and_socket('tie', anchor)",
                     "[ConstraintManager] Need 3 arguments to make a ball and socket constraint."}));

} // namespace constraint_script_test
