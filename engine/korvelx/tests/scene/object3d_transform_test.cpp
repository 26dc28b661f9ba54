#include "korvelx/scene/object3d.h"

#include "../maths/maths_expect.h"
#include "scene_test_objects.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

using kvl::GQuat;
using kvl::Matrix4;
using kvl::Object3D;
using kvl::Vector3;
using kvl::test::HeldRotationController;
using kvl::test::HeldVector3Controller;
using kvl_test::near;

const GQuat quarter_turn_z = GQuat::from_axis_angle({0, 0, 1}, std::numbers::pi_v<float> / 2);

using kvl_test::failure_of;

TEST(Object3D, ChildWorldFollowsParentThroughVersionStamps) {
    Object3D parent, child;
    parent.set_local_rotation(quarter_turn_z);
    parent.set_local_position({10, 0, 0});
    child.set_local_position({1, 0, 0});
    child.link(&parent);
    EXPECT_TRUE(child.dirty());

    parent.apply_controllers_to_subtree();
    // x turns into y, then the parent's translation: (0, 1, 0) + (10, 0, 0).
    EXPECT_TRUE(near(child.position(), {10, 1, 0}));
    EXPECT_EQ(parent.world_version(), 1u);
    EXPECT_EQ(child.world_version(), 1u);
    EXPECT_EQ(child.parent_version(), 1u);
    EXPECT_FALSE(child.dirty());

    // Nothing changed: no recomputation, no version change.
    parent.apply_controllers_to_subtree();
    EXPECT_EQ(parent.world_version(), 1u);
    EXPECT_EQ(child.world_version(), 1u);

    // Only the parent moved; the child notices through the stamp.
    parent.set_local_position({0, 0, 5});
    parent.apply_controllers_to_subtree();
    EXPECT_TRUE(near(child.position(), {0, 1, 5}));
    EXPECT_EQ(child.world_version(), 2u);
    EXPECT_EQ(child.parent_version(), 2u);
    // The fourth column is exact whatever the inputs.
    EXPECT_EQ(child.world_transform().m[3][3], 1.0f);
    EXPECT_EQ(child.world_transform().m[0][3], 0.0f);
}

TEST(Object3D, GettersShowStoredTransformsUntilTheNextUpdate) {
    Object3D node;
    node.update_world_transform();
    node.set_local_position({3, 4, 5});
    EXPECT_EQ(node.local_position(), Vector3(3, 4, 5));
    EXPECT_EQ(node.position(), Vector3(0, 0, 0));
    node.update_world_transform();
    EXPECT_EQ(node.position(), Vector3(3, 4, 5));
    node.set_local_rotation(quarter_turn_z);
    EXPECT_TRUE(near(node.local_rotation(), quarter_turn_z) || near(node.local_rotation(), -quarter_turn_z));
    EXPECT_TRUE(near(node.rotation(), GQuat()) || near(node.rotation(), -GQuat()));
    EXPECT_EQ(node.local_position(), Vector3(3, 4, 5)) << "the rotation keeps the translation";
}

TEST(Object3D, SetPositionAndRotationOnADirtyChildGiveTheWorldValues) {
    Object3D parent, child;
    parent.set_local_rotation(quarter_turn_z);
    parent.set_local_position({10, 0, 0});
    parent.update_world_transform();
    child.link(&parent);
    child.set_local_position({7, 7, 7});
    child.set_position({1, 2, 3});
    child.update_world_transform();
    EXPECT_TRUE(near(child.position(), {1, 2, 3}, 1e-4f));
    EXPECT_TRUE(near(child.local_position(), {2, 9, 3}, 1e-4f)) << "world (1,2,3) seen from the turned parent";

    const GQuat turn_x = GQuat::from_axis_angle({1, 0, 0}, 0.5f);
    child.set_rotation(turn_x);
    child.update_world_transform();
    EXPECT_TRUE(near(child.rotation(), turn_x, 1e-4f) || near(child.rotation(), -turn_x, 1e-4f));
    EXPECT_TRUE(near(child.position(), {1, 2, 3}, 1e-4f)) << "the rotation keeps the world position";

    Object3D root;
    root.set_world_transform(Matrix4::from_rotation_position(turn_x, {4, 5, 6}));
    EXPECT_TRUE(root.dirty());
    root.update_world_transform();
    EXPECT_TRUE(near(root.world_transform(), Matrix4::from_rotation_position(turn_x, {4, 5, 6})));
}

struct PositionCase {
    float x;
    bool moves;
};

TEST(Object3D, PositionControllerMovesOnlyBeyondTheTolerance) {
    const PositionCase cases[] = {{0.01f, false}, {0.0101f, true}, {-0.01f, false}, {-0.0101f, true}, {0.0f, false}};
    for (const PositionCase& c : cases) {
        HeldVector3Controller position;
        Object3D node;
        node.set_controllers({&position});
        node.apply_controllers();
        ASSERT_EQ(node.world_version(), 1u);
        position.value = {c.x, 0, 0};
        node.apply_controllers();
        EXPECT_EQ(node.world_version(), c.moves ? 2u : 1u) << c.x;
        EXPECT_EQ(node.local_position().x, c.moves ? c.x : 0.0f) << c.x;
    }
}

TEST(Object3D, RotationControllerCountsQAndMinusQAsOne) {
    HeldRotationController rotation;
    rotation.value = GQuat(); // the identity: the cache's -1e9 still differs
    Object3D node;
    node.set_local_position({1, 2, 3});
    node.set_controllers({nullptr, &rotation});
    EXPECT_EQ(node.active_mask(), 2u);
    node.apply_controllers();
    EXPECT_EQ(node.world_version(), 1u) << "the first evaluation always updates";

    rotation.value = quarter_turn_z;
    node.apply_controllers();
    EXPECT_EQ(node.world_version(), 2u);
    EXPECT_EQ(node.local_position(), Vector3(1, 2, 3)) << "the translation is put back";
    for (int i = 0; i < 4; ++i) {
        rotation.value = i % 2 ? quarter_turn_z : -quarter_turn_z;
        node.apply_controllers();
    }
    EXPECT_EQ(node.world_version(), 2u) << "q and -q alternate without updates";

    const GQuat small_step(quarter_turn_z.x, quarter_turn_z.y, quarter_turn_z.z + 0.00002f, quarter_turn_z.w);
    rotation.value = small_step;
    node.apply_controllers();
    EXPECT_EQ(node.world_version(), 3u) << "a component moved by more than 1e-5";
    EXPECT_EQ(node.rotation_cache(), small_step);
}

TEST(Object3D, LinkAndUnlinkRules) {
    Object3D a, b, node;
    node.link(&a);
    node.link(&b);
    EXPECT_TRUE(a.children().empty());
    ASSERT_EQ(b.children().size(), 1u);
    EXPECT_EQ(node.parent(), &b);

    for (Object3D* target : {static_cast<Object3D*>(nullptr), &node}) {
        node.link(&b);
        node.update_world_transform();
        node.link(target);
        EXPECT_EQ(node.parent(), nullptr);
        EXPECT_TRUE(node.dirty());
        EXPECT_TRUE(b.children().empty());
    }

    node.update_world_transform();
    node.unlink();
    EXPECT_FALSE(node.dirty()) << "unlink on a root leaves the flag";
    node.link(&a);
    node.update_world_transform();
    node.unlink();
    EXPECT_TRUE(node.dirty());
    EXPECT_EQ(node.parent(), nullptr);
}

TEST(Object3D, LinkUnderOwnDescendantIsRefusedAndChangesNothing) {
    Object3D top, a, b, c;
    a.link(&top);
    b.link(&a);
    c.link(&b);
    a.update_world_transform();
    for (Object3D* descendant : {&b, &c}) {
        const std::string failure = failure_of([&] { a.link(descendant); });
        EXPECT_NE(failure.find("own descendant"), std::string::npos) << failure;
        EXPECT_EQ(a.parent(), &top);
        ASSERT_EQ(top.children().size(), 1u);
        EXPECT_EQ(b.children().size(), 1u);
        EXPECT_TRUE(c.children().empty());
        EXPECT_FALSE(a.dirty());
    }
    EXPECT_EQ(c.root(), &top);
    EXPECT_TRUE(c.is_descendant_of(&a));
    EXPECT_FALSE(a.is_descendant_of(&c));
}

TEST(Object3D, DestructionLeavesTheTreeConsistent) {
    Object3D parent;
    auto child = std::make_unique<Object3D>();
    Object3D grandchild;
    {
        Object3D middle;
        middle.link(&parent);
        grandchild.link(&middle);
    }
    EXPECT_TRUE(parent.children().empty());
    EXPECT_EQ(grandchild.parent(), nullptr);
    child->link(&parent);
    child.reset();
    EXPECT_TRUE(parent.children().empty());
}

TEST(Object3D, LookAtAPointStraightAboveStillGivesAFullFrame) {
    Object3D node;
    node.set_local_position({0, 0, 0});
    node.look_at({0, 0, 10}, {0, 0, 1});
    const Matrix4& m = node.local_transform();
    // z points from the target to the node; x falls back to the y axis
    // (up leans equally little on x and y); y = z × x.
    EXPECT_EQ(m.row(2), Vector3(0, 0, -1));
    EXPECT_EQ(m.row(0), Vector3(0, 1, 0));
    EXPECT_EQ(m.row(1), Vector3(1, 0, 0));
    EXPECT_TRUE(node.dirty());

    // An ordinary case: looking from (0, -5, 0) at the origin with z up.
    Object3D viewer;
    viewer.set_local_position({0, -5, 0});
    viewer.look_at({0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(near(viewer.local_transform().row(2), {0, -1, 0}));
    EXPECT_TRUE(near(viewer.local_transform().row(0), {1, 0, 0}));
    EXPECT_TRUE(near(viewer.local_transform().row(1), {0, 0, 1}));
    EXPECT_EQ(viewer.local_position(), Vector3(0, -5, 0));

    // Up along the view: x falls back to the axis up leans on least of x
    // and y, or to z when even that lean is larger than up's z.
    const struct {
        Vector3 up;
        Vector3 x;
    } fallbacks[] = {{{1, 3, 2}, {1, 0, 0}}, {{3, 1, 2}, {0, 1, 0}}, {{3, 2, 1}, {0, 0, 1}}};
    for (const auto& f : fallbacks) {
        Object3D tilted;
        tilted.look_at(-f.up, f.up);
        EXPECT_EQ(tilted.local_transform().row(0), f.x) << f.up;
        EXPECT_TRUE(near(tilted.local_transform().row(2), kvl::normalized_or_zero(f.up)));
    }
}

TEST(Object3D, HamiltonProductAndSpaceConversions) {
    const GQuat a(0.1f, 0.2f, 0.3f, 0.9f), b(-0.4f, 0.5f, 0.2f, 0.7f);
    const GQuat p = a * b;
    EXPECT_FLOAT_EQ(p.x, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y);
    EXPECT_FLOAT_EQ(p.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x);
    EXPECT_FLOAT_EQ(p.z, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w);
    EXPECT_FLOAT_EQ(p.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);

    Object3D node;
    node.set_local_rotation(quarter_turn_z);
    node.set_local_position({10, 0, 0});
    node.update_world_transform();
    EXPECT_TRUE(near(node.to_world(Vector3(1, 0, 0)), {10, 1, 0}));
    EXPECT_TRUE(near(node.to_local(Vector3(10, 1, 0)), {1, 0, 0}));
    const GQuat world = node.to_world(quarter_turn_z);
    const GQuat half_turn = GQuat::from_axis_angle({0, 0, 1}, std::numbers::pi_v<float>);
    EXPECT_TRUE(near(world, half_turn) || near(world, -half_turn));
    const GQuat back = node.to_local(world);
    EXPECT_TRUE(near(back, quarter_turn_z) || near(back, -quarter_turn_z));
}

// A node with a box from (-1, -2, -3) to (1, 2, 3) and a sphere of radius 2.5.
class BoxedNode : public Object3D {
public:
    explicit BoxedNode(uint32_t flags) {
        volume.min = {-1, -2, -3};
        volume.max = {1, 2, 3};
        volume.radius = 2.5f;
        volume.flags = flags;
    }
    const kvl::BoundingVolume& bounding_volume() const override { return volume; }
    kvl::BoundingVolume volume;
};

struct InsideCase {
    Vector3 local;
    bool bv, oobb, bs;
};

TEST(Object3D, ContainmentAndDistanceUseTheWorldTransform) {
    Object3D plain;
    plain.set_local_position({100, 0, 0});
    plain.update_world_transform();
    EXPECT_TRUE(plain.inside_oobb({0, 0, 0}));
    EXPECT_TRUE(plain.inside_bs({0, 0, 0}));
    EXPECT_TRUE(plain.inside_bv({-50, 9, 9}));

    BoxedNode node(kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID);
    node.set_local_rotation(quarter_turn_z);
    node.set_local_position({10, 0, 0});
    node.update_world_transform();
    const InsideCase cases[] = {
        {{0, 0, 0}, true, true, true},
        {{1, 2, 0}, true, true, true},    // on the box corner edge, inside the sphere (5 < 6.25)
        {{0, 0, 2.9f}, false, true, false}, // in the box, out of the sphere
        {{0, 2.2f, 0}, false, false, true}, // out of the box along y only
        {{1.5f, 0, 0}, false, false, true},
    };
    for (const InsideCase& c : cases) {
        const Vector3 world = node.to_world(c.local);
        EXPECT_EQ(node.inside_bv(world), c.bv) << c.local;
        EXPECT_EQ(node.inside_oobb(world), c.oobb) << c.local;
        EXPECT_EQ(node.inside_bs(world), c.bs) << c.local;
    }

    // Local (4, 6, 0) lies 3 past the box along x and 4 past it along y: 5.
    EXPECT_NEAR(node.distance_to_bounding_volume(node.to_world(Vector3(4, 6, 0))), 5.0f, 1e-4f);
    EXPECT_EQ(node.distance_to_bounding_volume(node.to_world(Vector3(0.5f, -1, 2))), 0.0f);
}

} // namespace
