// Positioners and rotators on the arm: what each kind gives as the target,
// the axis alignment, and the lock kinds' reference objects.
#include "arm_world.h"

#include "animation/modifiers/ik_turns.h"
#include "animation/modifiers/positioners.h"
#include "animation/modifiers/rotators.h"

#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/log.h"

#include <cmath>
#include <memory>

namespace providers_test {

using arm_world_test::expect_near;
using kvl::GQuat;
using kvl::idstring;
using kvl::Vector3;

constexpr float degrees = 0.017453292f;

kvl::Node element(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

class ProvidersTest : public arm_world_test::ArmWorld {
protected:
    void SetUp() override {
        ArmWorld::SetUp();
        start_arm("");
        frame();
    }
    std::unique_ptr<animation::IKPositionerInstance> positioner(const std::string& xml) {
        definitions_p.push_back(animation::IKPositioner::create(bones(), element(xml)));
        return definitions_p.back()->create_instance(&machine());
    }
    std::unique_ptr<animation::IKRotatorInstance> rotator(const std::string& xml) {
        definitions_r.push_back(animation::IKRotator::create(bones(), element(xml)));
        return definitions_r.back()->create_instance(&machine());
    }
    std::vector<std::unique_ptr<animation::IKPositioner>> definitions_p;
    std::vector<std::unique_ptr<animation::IKRotator>> definitions_r;
};

TEST_F(ProvidersTest, ScriptKindsStartAtTheOriginAndTheIdentity) {
    auto p = positioner(R"(<position type="script"/>)");
    Vector3 out(9, 9, 9);
    EXPECT_TRUE(p->target(out, blender().pose(), {30, 0, 100}));
    EXPECT_EQ(out, Vector3(0, 0, 0));
    auto r = rotator(R"(<rotation type="script"/>)");
    GQuat q(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(r->target(blender().pose(), {30, 0, 100}, q));
    EXPECT_EQ(q, GQuat(0, 0, 0, 1));
}

struct AlignCase {
    const char* label;
    int axis;
    Vector3 direction;
    Vector3 row;  // the axis row afterwards
};

TEST_F(ProvidersTest, AxisAlignmentTurnsTheWholeAngle) {
    const AlignCase cases[] = {
        {"a zero direction leaves it", 0, {0, 0, 0}, {1, 0, 0}},
        {"already aligned", 1, {0, 1, 0}, {0, 1, 0}},
        {"120 degrees, not 60", 0, {-0.5f, 0, 0.8660254f}, {-0.5f, 0, 0.8660254f}},
        {"straight opposite turns half round", 0, {-1, 0, 0}, {-1, 0, 0}},
        {"opposite z", 2, {0, 0, -1}, {0, 0, -1}},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = rotator(R"(<rotation type="script"/>)");
        r->set_target_axis(c.axis, c.direction * 3.0f);
        GQuat q;
        EXPECT_TRUE(r->target(blender().pose(), {0, 0, 0}, q));
        EXPECT_NEAR(q.length(), 1.0f, 1e-5f);
        expect_near(q.to_matrix().row(c.axis), c.row, 1e-5f);
    }
    // Look-at from the end position.
    auto look = rotator(R"(<rotation type="script"/>)");
    look->set_target_look_at(1, {30, 0, 200});
    GQuat q;
    look->target(blender().pose(), {30, 0, 100}, q);
    expect_near(q.to_matrix().row(1), {0, 0, 1}, 1e-5f);
}

TEST_F(ProvidersTest, TheTurningAxisOfOppositeDirectionsIsFromTosPerpendicular) {
    const Vector3 a = kvl::normalized_or_zero(Vector3(1, 2, 3));
    const Vector3 axis = animation::ik::turning_axis(a, a * -1.0f);
    const GQuat half = GQuat::from_to(a, a * -1.0f);
    expect_near(axis, {half.x, half.y, half.z}, 1e-6f);
    EXPECT_NEAR(kvl::dot(axis, a), 0.0f, 1e-6f);
    EXPECT_EQ(animation::ik::turning_axis(a, a), Vector3(0, 0, 0));
}

TEST_F(ProvidersTest, LockKindsFollowTheReferenceInThePose) {
    auto p = positioner(R"(<position type="lock" relative="elbow" offset="0 5 0"/>)");
    auto r = rotator(R"(<rotation type="lock" relative="elbow" rot1="0 0 1 90"/>)");
    std::vector<animation::PoseEntry> pose = blender().pose();
    // The shoulder turned a quarter about z in the pose: the elbow is at
    // (0, 10, 100) with its x along y.
    pose[static_cast<size_t>(bones()->index(idstring("shoulder")))].rotation = GQuat::from_axis_angle({0, 0, 1}, 90 * degrees);
    Vector3 out;
    ASSERT_TRUE(p->target(out, pose, {0, 0, 0}));
    expect_near(out, {-5, 10, 100});
    GQuat q;
    ASSERT_TRUE(r->target(pose, {0, 0, 0}, q));
    // The elbow's quarter turn, then the offset's.
    expect_near(q.to_matrix().row(0), {-1, 0, 0}, 1e-5f);
}

TEST_F(ProvidersTest, LockKindsWithoutAReferenceOrAfterItIsGoneHaveNoTarget) {
    auto p = positioner(R"(<position type="lock" relative="nowhere"/>)");
    auto r = rotator(R"(<rotation type="lock" rot1="1 0 0 30"/>)");
    Vector3 out;
    GQuat q;
    EXPECT_FALSE(p->target(out, blender().pose(), {}));
    EXPECT_FALSE(r->target(blender().pose(), {}, q));

    // A reference that is destroyed reads as absent for both kinds.
    auto outside = std::make_unique<kvl::Object3D>();
    p->set_object(outside.get());
    r->set_object(outside.get());
    EXPECT_TRUE(p->target(out, blender().pose(), {}));
    EXPECT_TRUE(r->target(blender().pose(), {}, q));
    outside.reset();
    EXPECT_FALSE(p->target(out, blender().pose(), {}));
    EXPECT_FALSE(r->target(blender().pose(), {}, q));
}

TEST_F(ProvidersTest, LockRotatorComposesItsTurnsInOrder) {
    auto definition = animation::IKRotator::create(
        bones(), element(R"(<rotation type="lock" rot1="0 0 1 90" rot2="1 0 0 90" rot3="0 2 0 0"/>)"));
    auto* lock = dynamic_cast<animation::LockRotator*>(definition.get());
    ASSERT_NE(lock, nullptr);
    const GQuat expected =
        GQuat::from_axis_angle({0, 0, 1}, 90 * degrees) * GQuat::from_axis_angle({1, 0, 0}, 90 * degrees);
    EXPECT_NEAR(lock->_offset.x, expected.x, 1e-6f);
    EXPECT_NEAR(lock->_offset.y, expected.y, 1e-6f);
    EXPECT_NEAR(lock->_offset.z, expected.z, 1e-6f);
    EXPECT_NEAR(lock->_offset.w, expected.w, 1e-6f);
}

TEST_F(ProvidersTest, AnimationKindsReadTheirTargetInThePrepare) {
    auto p = positioner(R"(<position type="animation" target="wrist"/>)");
    auto r = rotator(R"(<rotation type="animation" target="wrist" axis="y"/>)");
    std::vector<animation::PoseEntry> pose = blender().pose();
    pose[static_cast<size_t>(bones()->index(idstring("elbow")))].rotation = GQuat::from_axis_angle({1, 0, 0}, 90 * degrees);
    p->prepare(pose);
    r->prepare(pose);
    // Later changes to the pose are not seen.
    pose[static_cast<size_t>(bones()->index(idstring("elbow")))].position = {500, 0, 0};
    Vector3 out;
    ASSERT_TRUE(p->target(out, pose, {}));
    expect_near(out, {20, 0, 100});
    GQuat q;
    ASSERT_TRUE(r->target(pose, {}, q));
    // Only the y axis is taken: the wrist's y is the world's z.
    expect_near(q.to_matrix().row(1), {0, 0, 1}, 1e-5f);

    auto missing = positioner(R"(<position type="animation" target="nowhere"/>)");
    missing->prepare(pose);
    EXPECT_FALSE(missing->target(out, pose, {}));
}

TEST_F(ProvidersTest, AnUnknownTypeIsRefusedWithItsLine) {
    kvl::LogCapture log;
    EXPECT_EQ(animation::IKPositioner::create(bones(), element(R"(<position type="Script"/>)")), nullptr);
    EXPECT_EQ(animation::IKRotator::create(bones(), element(R"(<rotation type="spin"/>)")), nullptr);
    EXPECT_EQ(lines_of(log, "ERR"), (std::vector<std::string>{"Unknown modifier type Script", "Unknown modifier type spin"}));
}

} // namespace providers_test
