// A snapshot of a spawned unit whose model stands in a set pose.
#include "animation/blending/snapshot_animation.h"
#include "animation/definitions/animatable_set.h"

#include "../../world/world_fixture.h"
#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/scene/object3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float snapshot_half_sqrt2 = 0.70710678f;

// The crate's model: a top object turned a quarter about z at (5, 0, 0),
// the hips under it at (10, 0, 90), the spine under the hips at (0, 0, 20)
// turned a quarter about x.
class SnapshotTest : public world_test::WorldFixture {
protected:
    SnapshotTest() {
        top.set_name(kvl::idstring("crate_top"));
        hips.set_name(kvl::idstring("hips"));
        spine.set_name(kvl::idstring("spine"));
        top.set_local_transform(kvl::Matrix4::from_rotation_position({0, 0, snapshot_half_sqrt2, snapshot_half_sqrt2}, {5, 0, 0}));
        hips.set_local_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, {10, 0, 90}));
        spine.set_local_transform(kvl::Matrix4::from_rotation_position({snapshot_half_sqrt2, 0, 0, snapshot_half_sqrt2}, {0, 0, 20}));
        hips.link(&top);
        spine.link(&hips);
        top.update_world_transform();
        hips.update_world_transform();
        spine.update_world_transform();
        kvl::Node node;
        kvl::parse_xml_into(node, R"(<animatable_set name="crate_bones">
            <bone name="hips" root="true" alignment="true"/><bone name="spine"/></animatable_set>)");
        bones.load(node);
    }

    kvl::Object3D top, hips, spine;
    animation::AnimatableSet bones;
};

void snapshot_expect_vector(const kvl::Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

// Up to sign, as both name one rotation.
void snapshot_expect_rotation(const kvl::GQuat& q, float x, float y, float z, float w) {
    const float sign = q.x * x + q.y * y + q.z * z + q.w * w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, x, 1e-4f);
    EXPECT_NEAR(sign * q.y, y, 1e-4f);
    EXPECT_NEAR(sign * q.z, z, 1e-4f);
    EXPECT_NEAR(sign * q.w, w, 1e-4f);
}

TEST_F(SnapshotTest, RootBonesRelativeToTheTopObjectOthersLocal) {
    Unit* crate = spawn("crate", 5.0f);
    ASSERT_NE(crate, nullptr);
    crate->set_root_object(&top);
    animation::SnapshotAnimation snapshot;
    snapshot.capture(bones, *crate);
    EXPECT_EQ(snapshot.animatable_set(), &bones);
    EXPECT_EQ(snapshot.name(), kvl::idstring("<snapshot>"));
    EXPECT_EQ(snapshot.length(), 10000.0f);
    kvl::Vector3 position;
    kvl::GQuat rotation;
    // Relative to the top object the hips stand where their local matrix puts them.
    snapshot.position(position, 0, 3.0f);
    snapshot_expect_vector(position, 10, 0, 90);
    snapshot.rotation(rotation, 0, 0.0f);
    snapshot_expect_rotation(rotation, 0, 0, 0, 1);
    snapshot.position(position, 1, 7.0f);
    snapshot_expect_vector(position, 0, 0, 20);
    snapshot.rotation(rotation, 1, 0.0f);
    snapshot_expect_rotation(rotation, snapshot_half_sqrt2, 0, 0, snapshot_half_sqrt2);
    EXPECT_TRUE(snapshot.has_track(1));
    EXPECT_EQ(snapshot.bone_weight(1), 1.0f);
    snapshot_expect_vector(snapshot.root().translation(), 5, 0, 0);
}

TEST_F(SnapshotTest, AnimationDrivenUnitIsItsOwnReference) {
    Unit* crate = spawn("crate", 5.0f);
    crate->set_root_object(&top);
    crate->set_animation_driven(true);
    animation::SnapshotAnimation snapshot;
    snapshot.capture(bones, *crate);
    // The hips' world place (5, 10, 90), turned a quarter about z, seen from
    // the unit at (5, 0, 0) unturned.
    kvl::Vector3 position;
    kvl::GQuat rotation;
    snapshot.position(position, 0, 0.0f);
    snapshot_expect_vector(position, 0, 10, 90);
    snapshot.rotation(rotation, 0, 0.0f);
    snapshot_expect_rotation(rotation, 0, 0, snapshot_half_sqrt2, snapshot_half_sqrt2);
    snapshot.position(position, 1, 0.0f);
    snapshot_expect_vector(position, 0, 0, 20);
}

TEST_F(SnapshotTest, MissingObjectNamesModelUnitAndBone) {
    Unit* crate = spawn("crate");
    crate->set_name(kvl::idstring("crate_7"));
    spine.unlink();
    crate->set_root_object(&top);
    animation::SnapshotAnimation snapshot;
    const std::string message = kvl_test::error_text([&] { snapshot.capture(bones, *crate); });
    EXPECT_EQ(message.rfind("engine/application/source/animation/ik:", 0), 0u) << message;
    EXPECT_NE(message.find(" object != 0 model crate in unit crate_7 has no object named spine"), std::string::npos)
        << message;
}

} // namespace
