// The stand modifier on the two-leg unit over the step of legs_files.h, with
// Bullet casting the rays: the left foot's sole point is 10 cm under the
// ground, the right one's 4 cm. Frames are 1/30 s, so a speed of 100 cm/s
// moves 3.333 cm a frame.
#include "arm_world.h"
#include "legs_files.h"
#include "pose_world.h"

#include "animation/modifiers/stand_modifier.h"

#include <cmath>
#include <iterator>
#include <string>

namespace stand_modifier_test {

using animation::StandModifierInstance;
using arm_world_test::expect_near;
using kvl::idstring;
using kvl::Vector3;

// Both legs of the unit with the leg attributes and skin text given.
std::string two_legs(const std::string& skin, bool thighs = true) {
    std::string legs;
    for (const char* side : {"l", "r"})
        legs += std::string("<leg ") + (thighs ? std::string("thigh=\"thigh_") + side + "\" " : "") + "knee=\"knee_" +
                side + "\" foot=\"foot_" + side + "\"" + skin + "/>";
    return legs;
}

const std::string definitions =
    "<modifier type=\"stand\" name=\"stand\">" + two_legs("") + "<raycast slots=\"9\"/></modifier>" +
    "<modifier type=\"stand\" name=\"no_thigh\">" + two_legs("", false) + "<raycast slots=\"9\"/></modifier>" +
    "<modifier type=\"stand\" name=\"minus\">" + two_legs(" skin_property=\"minus_x_to_next_bone\"") +
    "<raycast slots=\"9\"/></modifier>" + "<modifier type=\"stand\" name=\"none\">" +
    two_legs(" skin_property=\"none\"") + "<raycast slots=\"9\"/></modifier>" +
    // Rays that meet nothing: no raycast element, or a mask without the step.
    "<modifier type=\"stand\" name=\"blind\">" + two_legs("") +
    "<character void_fall=\"20\" speed=\"10000\"/><feet void_drop=\"3\" speed=\"10000\"/></modifier>" +
    "<modifier type=\"stand\" name=\"elsewhere\">" + two_legs("") +
    "<raycast slots=\"3 40\"/><character void_fall=\"80\" speed=\"10000\"/><feet speed=\"10000\"/></modifier>" +
    "<modifier type=\"stand\" name=\"high\">" + two_legs("") +
    "<raycast slots=\"9\"/><character max_raise=\"0\" speed=\"10000\"/><feet speed=\"10000\"/></modifier>" +
    "<modifier type=\"stand\" name=\"fast\">" + two_legs("") +
    "<raycast slots=\"9\"/><character speed=\"10000\"/><feet speed=\"10000\"/></modifier>" +
    "<modifier type=\"stand\" name=\"tail\"><leg thigh=\"tail_1\" knee=\"tail_2\" foot=\"tail_3\"/>"
    "<raycast slots=\"9\"/><character void_fall=\"0\"/></modifier>" +
    "<modifier type=\"stand\" name=\"read\" blend_in=\"0.5\">"
    "<leg thigh=\"thigh_l\" knee=\"knee_l\" foot=\"foot_l\" skin_property=\"X_To_Next_Bone\"/>"
    "<leg knee=\"knee_r\" foot=\"foot_r\" skin_property=\"none\"/><leg foot=\"foot_r\"/>"
    "<raycast offset=\"2.5\"/><character max_fall=\"7\" max_raise=\"8\" void_fall=\"9\" speed=\"10\"/>"
    "<feet max_drop=\"11\" max_lift=\"12\" void_drop=\"13\" speed=\"14\"/><ignored/></modifier>";

class StandModifierTest : public machine_world_test::MachineWorld {
protected:
    void SetUp() override {
        MachineWorld::SetUp();
        write_start("units/legs.korvel", legs_files::legs_korvel());
        write_start("data/objects/legs.xml", legs_files::legs_objects());
        write_start("data/anims/legs.xml", legs_files::legs_definitions(definitions));
        write_start("anims/legs.blb", legs_files::legs_blb());
        write_start("units/step.korvel", legs_files::step_korvel());
        write_start("data/objects/step.xml", legs_files::step_objects);
        units.write("units/legs.xml", R"(<unit slot="6" object="legs.xml" state_machine="m"/>)");
        units.write("units/step.xml", R"(<unit slot="9" object="step.xml"/>)");
        start(arm_files::still_machine);
        animation::AnimationManager::instance()->load_definitions("data/anims/legs.xml");
        legs = spawn("legs");
        if (legs == nullptr || legs->state_machine_instance() == nullptr)
            throw std::runtime_error("the legs have no state machine instance");
    }
    // Both steps, raised by the height.
    void place_step(float height = 0.0f) {
        for (const Vector3& at : {legs_files::left_step, legs_files::right_step})
            world_test::run(L, "World:spawn_unit('step', Vector3(" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                                   ", " + std::to_string(at.z + height) + "), Rotation())");
    }
    animation::StateMachineInstance& legs_machine() const { return *legs->state_machine_instance(); }
    animation::AnimatableSet& leg_bones() const {
        return *animation::AnimationManager::instance()->animatable_set(idstring("legs_bones"));
    }
    StandModifierInstance& forced(const char* name) {
        legs_machine().force_modifier(idstring(name));
        auto* instance = dynamic_cast<StandModifierInstance*>(legs_machine().get_modifier(idstring(name)));
        if (instance == nullptr)
            throw std::runtime_error("no stand instance");
        return *instance;
    }
    kvl::Matrix4 at(const char* bone) const {
        return modifier_test::pose_world(*legs, leg_bones(), legs_machine().blender().pose(), bone);
    }
    Vector3 position(const char* bone) const { return at(bone).translation(); }
    // Offsets of the body, the left foot and the right foot.
    static void expect_offsets(const StandModifierInstance& stand, float body, float left, float right) {
        EXPECT_NEAR(stand._body_offset, body, 1e-3f);
        ASSERT_EQ(stand._legs.size(), 2u);
        EXPECT_NEAR(stand._legs[0].current, left, 1e-3f);
        EXPECT_NEAR(stand._legs[1].current, right, 1e-3f);
    }

    Unit* legs = nullptr;
};

// Body target min(10, 4) = 4, feet 10 - 4 and 4 - 4, reached at 3.333 a
// frame: first frame body 3.333, left min(6.667, 3.333), right 0.667.
TEST_F(StandModifierTest, GroundUnderTheFeetRaisesTheBodyAndLiftsTheHigherFootAtTheirSpeeds) {
    place_step();
    StandModifierInstance& stand = forced("stand");
    frame();
    expect_offsets(stand, 3.3333f, 3.3333f, 0.6667f);
    frame();
    expect_offsets(stand, 4.0f, 6.0f, 0.0f);
    frame();
    expect_offsets(stand, 4.0f, 6.0f, 0.0f);
    // The feet on their ground, the pelvis 4 cm up.
    expect_near(position("pelvis"), {0, 0, 34});
    expect_near(position("foot_l"), {0, 10, 10});
    expect_near(position("foot_r"), {0, -10, 4});
    EXPECT_FALSE(stand._legs[0].no_ground);
    EXPECT_FLOAT_EQ(stand._legs[0].wanted, 10.0f);
    EXPECT_FLOAT_EQ(stand._legs[1].wanted, 4.0f);

    // Weight 0 with the instance still listed: back to 0 at the same speeds.
    stand._weight = 0.0f;
    frame();
    expect_offsets(stand, 0.6667f, 2.6667f, 0.0f);
    frame();
    expect_offsets(stand, 0.0f, 0.0f, 0.0f);
    expect_near(position("foot_l"), {0, 10, 0});
    expect_near(position("knee_l"), {0, 10, 15}, 2e-3f);
}

struct BendCase {
    const char* modifier;
    Vector3 knee;    // the left knee, world
    Vector3 thigh_x; // the left thigh's x axis, world
};

class StandBendTest : public StandModifierTest, public ::testing::WithParamInterface<BendCase> {};

// The left leg, thigh (0, 10, 34), foot pulled 6 cm up to (0, 10, 10):
// O = 24, P = (24² + 15² - 15²) / 48 = 12, R = sqrt(15² - 12²) = 9, the knee
// 12 below the thigh and 9 along the pole (the knee's z axis, +x).
TEST_P(StandBendTest, TheKneeBendsAlongItsPoleAndTheBonesTurnAsTheSkinSays) {
    place_step();
    forced(GetParam().modifier);
    for (int i = 0; i < 3; ++i)
        frame();
    expect_near(position("thigh_l"), {0, 10, 34});
    expect_near(position("knee_l"), GetParam().knee);
    expect_near(position("foot_l"), {0, 10, 10});
    expect_near(kvl::normalized_or_zero(at("thigh_l").row(0)), GetParam().thigh_x);
    // The right leg stays straight: O = 30, R = 0 (the square root of a
    // difference of rounding size may leave a few hundredths).
    expect_near(position("knee_r"), {0, -10, 19}, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    Skins, StandBendTest,
    ::testing::Values(BendCase{"stand", {9, 10, 22}, {0.6f, 0, -0.8f}},
                      // The knee's chain parent is the thigh.
                      BendCase{"no_thigh", {9, 10, 22}, {0.6f, 0, -0.8f}},
                      // The pole mirrored; the thigh's -x turned to the knee.
                      BendCase{"minus", {-9, 10, 22}, {0.6f, 0, 0.8f}},
                      BendCase{"none", {9, 10, 22}, {0, 0, -1}}),
    [](const ::testing::TestParamInfo<BendCase>& info) { return std::string(info.param.modifier); });

struct VoidCase {
    const char* modifier;
    float body;
    float foot;
};

class StandVoidTest : public StandModifierTest, public ::testing::WithParamInterface<VoidCase> {};

// No ray meets the step: the body sinks to -void_fall (at most -max_fall 50)
// and each foot goes void_drop further along its leg, beyond the leg's
// reach, so the knee lies half way on the thigh-foot line.
TEST_P(StandVoidTest, WithoutGroundTheBodySinksAndTheFeetDrop) {
    place_step();
    StandModifierInstance& stand = forced(GetParam().modifier);
    frame();
    frame();
    const float body = GetParam().body, foot = GetParam().foot;
    expect_offsets(stand, body, foot, foot);
    EXPECT_TRUE(stand._legs[0].no_ground);
    EXPECT_TRUE(stand._legs[1].no_ground);
    expect_near(position("pelvis"), {0, 0, 30 + body});
    expect_near(position("foot_l"), {0, 10, body + foot});
    const float reach = 30.0f - foot;
    expect_near(position("knee_l"), {0, 10, 30 + body - reach / 2});
}

INSTANTIATE_TEST_SUITE_P(Rays, StandVoidTest,
                         ::testing::Values(VoidCase{"blind", -20.0f, -3.0f}, VoidCase{"elsewhere", -50.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<VoidCase>& info) {
                             return std::string(info.param.modifier);
                         });

// The step 70 cm higher: ground 80 and 74 above the soles. The body may not
// rise (max_raise 0); both feet want more than max_lift and stay at 50.
TEST_F(StandModifierTest, FootTargetsAreHeldAtMaxLift) {
    place_step(70.0f);
    StandModifierInstance& stand = forced("high");
    frame();
    EXPECT_FLOAT_EQ(stand._legs[0].wanted, 80.0f);
    expect_offsets(stand, 0.0f, 50.0f, 50.0f);
    frame();
    expect_offsets(stand, 0.0f, 50.0f, 50.0f);
    // Pulled 50 cm along the leg, past the thigh.
    expect_near(position("foot_l"), {0, 10, 50});
}

// Cast upwards the rays meet the boxes' undersides, 20 and 26 cm below the
// soles: the body goes down 20 (max_raise), the right foot 6 up its leg.
TEST_F(StandModifierTest, AnUpwardDirectionCastsUpAndLowersTheBody) {
    place_step();
    StandModifierInstance& stand = forced("fast");
    stand.push(L);
    lua_setglobal(L, "stand");
    world_test::run(L, "stand:set_direction(Vector3(0, 0, 1))");
    expect_near(stand._direction, {0, 0, 1});
    frame();
    expect_offsets(stand, 20.0f, 0.0f, 6.0f);
    expect_near(position("pelvis"), {0, 0, 10});
    expect_near(position("foot_l"), {0, 10, -20});
    expect_near(position("foot_r"), {0, -10, -14});
}

// The tail's bones point along +x, each next bone lies along -x: each is
// turned onto the next, not left pointing away by a half turn about x.
TEST_F(StandModifierTest, ABonePointingAwayFromTheNextIsTurnedOntoIt) {
    forced("tail");
    frame();
    expect_near(position("tail_2"), {-20, 0, 30}, 2e-3f);
    for (const char* bone : {"tail_1", "tail_2"}) {
        const kvl::Matrix4 world = at(bone);
        expect_near(kvl::normalized_or_zero(world.row(0)), {-1, 0, 0});
        // Still a rotation: the other axes square to it and each other.
        EXPECT_NEAR(kvl::dot(world.row(0), world.row(1)), 0.0f, 1e-4f) << bone;
        EXPECT_NEAR(kvl::dot(world.row(1), world.row(2)), 0.0f, 1e-4f) << bone;
        EXPECT_NEAR(world.row(1).length(), 1.0f, 1e-4f) << bone;
    }
}

TEST_F(StandModifierTest, TheDefinitionReadsItsElements) {
    auto* read = dynamic_cast<animation::StandModifier*>(
        animation::AnimationManager::instance()->modifier(&leg_bones(), idstring("read")));
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->_blend_in, 0.5f);
    ASSERT_EQ(read->_legs.size(), 3u);
    const animation::AnimatableSet& bones = leg_bones();
    EXPECT_EQ(read->_legs[0].thigh, bones.index(idstring("thigh_l")));
    // A letter case off gives the default.
    EXPECT_EQ(read->_legs[0].skin, animation::SKIN_X_TO_NEXT_BONE);
    EXPECT_EQ(read->_legs[1].thigh, -1);
    EXPECT_EQ(read->_legs[1].skin, animation::SKIN_NONE);
    EXPECT_EQ(read->_legs[2].knee, -1);
    EXPECT_EQ(read->_legs[2].skin, animation::SKIN_X_TO_NEXT_BONE);
    // An absent "slots": every slot.
    EXPECT_TRUE(read->_slots == SlotMask::all());
    const float numbers[] = {read->_raycast_offset, read->_max_fall,  read->_max_raise, read->_void_fall,
                             read->_character_speed, read->_max_drop, read->_max_lift,  read->_void_drop,
                             read->_feet_speed};
    const float expected[] = {2.5f, 7, 8, 9, 10, 11, 12, 13, 14};
    for (size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_FLOAT_EQ(numbers[i], expected[i]) << i;
    expect_near(read->_direction, {0, 0, -1});
    // Without a raycast element no slot.
    auto* blind = dynamic_cast<animation::StandModifier*>(
        animation::AnimationManager::instance()->modifier(&leg_bones(), idstring("blind")));
    ASSERT_NE(blind, nullptr);
    EXPECT_FALSE(blind->_slots.not_empty());
    // The leg without a knee is left out of the instance.
    EXPECT_EQ(forced("read")._legs.size(), 2u);
}

TEST_F(StandModifierTest, TheScriptClassAnswersItsIdsAndRefusesVectorsThatAreNotFinite) {
    StandModifierInstance& stand = forced("stand");
    EXPECT_EQ(stand.type_id(), 0xDF7223C5u);
    EXPECT_TRUE(stand.is_a(0xA0D9D1C3u));
    EXPECT_TRUE(stand.is_a(0x0024AA91u));
    stand.push(L);
    lua_setglobal(L, "stand");
    EXPECT_EQ(world_test::eval(L, "stand.type_name"), "StandModifierInstance");
    for (const char* code : {"stand:set_direction(Vector3(0, 0/0, 1))", "stand:set_direction(Vector3(math.huge, 0, 0))"})
        EXPECT_NE(world_test::script_error(L, code), "") << code;
    expect_near(stand._direction, {0, 0, -1});
}

} // namespace stand_modifier_test
