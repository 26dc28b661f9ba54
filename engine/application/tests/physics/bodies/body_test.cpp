// Bodies of models in a world: dynamic ones driving their objects,
// keyframed ones following theirs, the enable mask with parked actors, and
// the motion kinds.
#include "../body_fixture.h"

#include "physics/physics_queue.h"

#include "korvelx/scene/object3d.h"

#include <cmath>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;

using body_test::frame_step;

TEST_F(BodyWorldTest, DynamicBodyDrivesItsFallingObject) {
    Body& falling = enabled_body("cube", 3);
    ASSERT_NE(falling.actor(), nullptr);
    EXPECT_TRUE(falling.actor()->isDynamic());
    for (int n = 1; n <= 30; ++n) {
        frame();
        // One step a frame at -981 cm/s², velocity first.
        const float expected = 500.0f - 981.0f * frame_step * frame_step * static_cast<float>(n * (n + 1)) / 2.0f;
        ASSERT_NEAR(model("cube").position().z, expected, 0.05f) << n;
    }
    EXPECT_NEAR(falling.velocity().z, -981.0f * 30.0f * frame_step, 0.5f);
    EXPECT_NEAR(falling.position().z, model("cube").position().z, 1e-3f);
}

TEST_F(BodyWorldTest, DynamicBodyUnlinksItsObjectAndRelinksOnRelease) {
    kvl::Object3D holder;
    holder.set_local_position({0, 0, 100});
    holder.update_world_transform();
    kvl::Model& cube = model("cube");
    const kvl::Vector3 before = cube.position();
    const kvl::Matrix4 world_before = cube.world_transform();
    cube.link(&holder);
    cube.update_world_transform();
    cube.set_world_transform(world_before);
    cube.update_world_transform();
    Body& b = enabled_body("cube", 3);
    EXPECT_EQ(cube.parent(), nullptr);
    EXPECT_NEAR(cube.position().z, before.z, 1e-3f);
    b.set_enabled_bits(Body::ENABLE_SCRIPT, false, true);
    EXPECT_EQ(cube.parent(), &holder);
    EXPECT_NEAR(cube.position().z, before.z, 1e-3f);
    EXPECT_NEAR(cube.local_position().z, before.z - 100.0f, 1e-3f);
    cube.unlink();
}

// A keyframed body moves its actor only for a move beyond the tolerance,
// unless it never freezes.
TEST_F(BodyWorldTest, KeyframedBodyFollowsBeyondTheTolerance) {
    const struct {
        float move;
        bool doesnt_freeze;
        size_t queued;
    } cases[] = {{0.3f, false, 0u}, {0.6f, false, 1u}, {0.3f, true, 1u}};
    PhysicsQueue& queue = PhysicsQueue::instance();
    for (const auto& c : cases) {
        BodyTemplate t = body_template(2);
        if (c.doesnt_freeze)
            t.flags |= body_flags::IGNORE_UNIT_PHYSICS;
        Body& b = body(builder("cube", ShapeType::SPHERE, 10.0f), t, model("cube"));
        b.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        ASSERT_NE(b.actor(), nullptr);
        EXPECT_TRUE(b.actor()->readBodyFlag(NX_BF_KINEMATIC));
        b.update();
        const kvl::Vector3 at = model("cube").position();
        queue.set_immediate(false);
        // An unchanged transform is skipped, even never freezing.
        b.update();
        EXPECT_EQ(queue.num_items(), 0u);
        model("cube").set_local_position(at + kvl::Vector3(c.move, 0, 0));
        model("cube").update_world_transform();
        b.update();
        EXPECT_EQ(queue.num_items(), c.queued) << c.move << " " << c.doesnt_freeze;
        queue.run();
        queue.set_immediate(true);
        bodies.clear();
        model("cube").set_local_position({0, 0, 500});
        model("cube").update_world_transform();
    }
}

TEST_F(BodyWorldTest, KeyframedActorReachesItsMovedObject) {
    Body& b = enabled_body("cube", 2);
    frame();
    model("cube").set_local_position({30, 0, 480});
    model("cube").update_world_transform();
    frame();
    frame();
    EXPECT_NEAR(b.position().x, 30.0f, 0.01f);
    EXPECT_NEAR(b.position().z, 480.0f, 0.01f);
    // The object leads; the keyframed body never writes it.
    EXPECT_FLOAT_EQ(model("cube").position().z, 480.0f);
}

TEST_F(BodyWorldTest, EnableBitsAndParkedActors) {
    Body& b = body(builder("slab", ShapeType::BOX, 5.0f), body_template(0), model("slab"));
    EXPECT_EQ(b.enable_bits(), 2u);
    b.set_enabled_bits(Body::ENABLE_SCENE, false, false);
    b.set_enabled_bits(Body::ENABLE_SCRIPT, true, false);
    EXPECT_EQ(b.actor(), nullptr);
    b.set_enabled_bits(Body::ENABLE_SCENE, true, false);
    NxActor* first = b.actor();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isDynamic());

    // Disabled: parked, switched off.
    b.set_enabled_bits(Body::ENABLE_SCRIPT, false, false);
    EXPECT_EQ(b.actor(), nullptr);
    ASSERT_EQ(b.fixed_actor_cache(), first);
    EXPECT_TRUE(first->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_EQ(first->getShapes()[0]->getGroup(), 4);
    EXPECT_EQ(first->getShapes()[0]->getGroupsMask().bits0, 8u);
    // Enabled again: the same actor, the cache empty.
    b.set_enabled_bits(Body::ENABLE_SCRIPT, true, false);
    EXPECT_EQ(b.actor(), first);
    EXPECT_EQ(b.fixed_actor_cache(), nullptr);
    EXPECT_FALSE(first->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_EQ(first->getShapes()[0]->getGroup(), 0);
    EXPECT_EQ(world->physics_scene()->scene()->getNbActors(), 1u);
}

TEST_F(BodyWorldTest, ParkingOffReleasesTheActor) {
    for (int which : {0, 1, 2})
        stack.settings->set_tweak(kvl::idstring(""), kvl::idstring("disable_with_groups"), which, 0.0f);
    Body& b = enabled_body("slab", 0, ShapeType::BOX, 5.0f);
    ASSERT_NE(b.actor(), nullptr);
    EXPECT_FALSE(b.may_park_actor());
    b.set_enabled_bits(Body::ENABLE_SCRIPT, false, false);
    EXPECT_EQ(b.fixed_actor_cache(), nullptr);
    EXPECT_EQ(world->physics_scene()->scene()->getNbActors(), 0u);
}

TEST_F(BodyWorldTest, MotionKinds) {
    Body& dynamic = enabled_body("cube", 3);
    dynamic.set_motion_type(3);
    EXPECT_EQ(dynamic.motion(), Body::KEYFRAMED);
    EXPECT_TRUE(dynamic.actor()->readBodyFlag(NX_BF_KINEMATIC));
    dynamic.set_motion_type(1);
    EXPECT_EQ(dynamic.motion(), Body::DYNAMIC);
    EXPECT_FALSE(dynamic.actor()->readBodyFlag(NX_BF_KINEMATIC));

    Body& fixed = enabled_body("slab", 0, ShapeType::BOX);
    for (int kind : {1, 2, 3}) {
        fixed.set_motion_type(kind);
        EXPECT_EQ(fixed.motion(), Body::FIXED) << kind;
    }
    EXPECT_EQ(enabled_body("slab", 2, ShapeType::BOX).motion(), Body::KEYFRAMED);
    // "editable" outside the editor is fixed.
    EXPECT_EQ(enabled_body("slab", 1, ShapeType::BOX).motion(), Body::FIXED);
}

// No actor, but enabled: a dynamic mesh, a dynamic body without mass.
TEST_F(BodyWorldTest, DynamicBodiesThatCannotBeSimulated) {
    Body& mesh = enabled_body("slab", 3, ShapeType::MESH, 5.0f);
    EXPECT_EQ(mesh.actor(), nullptr);
    EXPECT_TRUE(mesh.enabled());
    Body& weightless = enabled_body("cube", 3, ShapeType::SPHERE, 0.0f);
    EXPECT_EQ(weightless.actor(), nullptr);
    EXPECT_TRUE(weightless.enabled());
    // A keyframed mesh gets its actor.
    EXPECT_NE(enabled_body("slab", 2, ShapeType::MESH, 5.0f).actor(), nullptr);
    EXPECT_EQ(world->physics_scene()->scene()->getNbActors(), 1u);
}

TEST_F(BodyWorldTest, DependenciesOrderDynamicBodiesBeforeTheirObjects) {
    Body& dynamic = enabled_body("cube", 3);
    std::vector<kvl::Animatable*> before, after;
    dynamic.collect_dependencies(before);
    dynamic.collect_dependents(after);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], PhysicsDummyAnimatable::instance());
    EXPECT_EQ(before[0]->name(), kvl::idstring("PhysicsDummyAnimatable"));
    EXPECT_TRUE(before[0]->is_a(PhysicsDummyAnimatable::TYPE_ID));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], &model("cube"));

    Body& keyframed = enabled_body("slab", 2, ShapeType::BOX);
    before.clear();
    after.clear();
    keyframed.collect_dependencies(before);
    keyframed.collect_dependents(after);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], &model("slab"));
    EXPECT_TRUE(after.empty());
    EXPECT_TRUE(keyframed.is_a(0x0024AA91u));
    EXPECT_TRUE(keyframed.is_a(0x4A666905u));
    EXPECT_FALSE(keyframed.is_a(kvl::Animatable::TYPE_ID));
}

// A disabled dynamic body keeps measuring its object's animated motion and
// gives it to its actor when enabled.
TEST_F(BodyWorldTest, EnablingInheritsTheAnimatedVelocity) {
    Body& b = body(builder("cube", ShapeType::SPHERE, 10.0f), body_template(3), model("cube"));
    frame();
    model("cube").set_local_position({6, 0, 500});
    model("cube").update_world_transform();
    frame();
    EXPECT_NEAR(b.animated_velocity().x, 6.0f / frame_step, 0.01f);
    b.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    ASSERT_NE(b.actor(), nullptr);
    frame();
    EXPECT_NEAR(b.velocity().x, 6.0f / frame_step, 0.05f);
    EXPECT_NEAR(b.animated_velocity().x, b.velocity().x, 1e-4f);
}

} // namespace

namespace {

using body_test::BodyWorldTest;

kvl::Object3D& body_root_object(std::vector<std::unique_ptr<kvl::Object3D>>& keep, const char* name,
                                const kvl::Vector3& at, kvl::Object3D* parent = nullptr) {
    keep.push_back(std::make_unique<kvl::Object3D>());
    kvl::Object3D& made = *keep.back();
    made.set_name(kvl::idstring(name));
    made.set_local_position(at);
    if (parent)
        made.link(parent);
    made.update_world_transform();
    return made;
}

// The first matched object is the root and gives the frame; later ones
// outside its subtree are relinked under it when they can be.
TEST_F(BodyWorldTest, MatchedObjectsJoinTheRoot) {
    std::vector<std::unique_ptr<kvl::Object3D>> keep;
    kvl::Object3D& top = body_root_object(keep, "top", {0, 0, 0});
    kvl::Object3D& root = body_root_object(keep, "hull", {0, 0, 100}, &top);
    kvl::Object3D& child = body_root_object(keep, "keel", {0, 0, -10}, &root);
    kvl::Object3D& loose = body_root_object(keep, "mast", {30, 0, 0});
    kvl::Object3D& other = body_root_object(keep, "flag", {0, 50, 0}, &top);
    BodyBuilder b(&owner);
    b.body_template().name = kvl::idstring("ship");
    ShapeTemplate point;
    point.mass = 1.0f;
    for (kvl::Object3D* object : {&root, &child, &loose, &other, &top})
        EXPECT_TRUE(b.add_object(*object, point, no_cooked_file));
    EXPECT_EQ(b.root_object(), &root);
    EXPECT_FLOAT_EQ(b.frame().m[3][2], 100.0f);
    EXPECT_FLOAT_EQ(b.root_inverse().m[3][2], -100.0f);
    EXPECT_EQ(b.shape_entries().size(), 5u);
    EXPECT_EQ(b.owner_name(), owner);
    EXPECT_EQ(b.body_name(), kvl::idstring("ship"));
    // The loose one is relinked and keeps its place.
    EXPECT_EQ(loose.parent(), &root);
    loose.update_world_transform();
    EXPECT_NEAR(loose.position().x, 30.0f, 1e-4f);
    EXPECT_NEAR(loose.position().z, 0.0f, 1e-4f);
    EXPECT_EQ(other.parent(), &top);
    EXPECT_TRUE(log.contains("WRN", "[Body]  object mast not linked to root hull in ship"));
    EXPECT_TRUE(log.contains("WRN", "--> the object has been relinked to the root hull"));
    EXPECT_TRUE(log.contains("WRN", "--> the object could not be relinked, it is already linked to top"));
    EXPECT_TRUE(log.contains("WRN", "--> the object could not be relinked, it is an ancestor of hull"));
    EXPECT_FALSE(log.contains("WRN", "object keel"));
    loose.unlink();
}

TEST_F(BodyWorldTest, ARootWithoutInverseGivesTheIdentity) {
    std::vector<std::unique_ptr<kvl::Object3D>> keep;
    kvl::Object3D& flat = body_root_object(keep, "flat", {0, 0, 40});
    kvl::Matrix4 squashed = flat.world_transform();
    squashed.m[2][2] = 0.0f;
    flat.set_world_transform(squashed);
    flat.update_world_transform();
    BodyBuilder b(&owner);
    ShapeTemplate point;
    point.mass = 1.0f;
    b.add_object(flat, point, no_cooked_file);
    EXPECT_EQ(b.root_transform().m[3][2], 0.0f);
    EXPECT_EQ(b.root_inverse().m[2][2], 1.0f);
    EXPECT_TRUE(log.contains("ERR", "[Body] NULL transform found in units\\crate\\crate.korvel"));
}

} // namespace
