// The box query of the physics layer on a real Bullet world: each actor
// with a shape in the box once, with its pose in centimetres, its body's
// flags and motion kind, and its shapes' poses, box extents and mesh arrays.
#include "../body_fixture.h"
#include "../physics_fixture.h"

#include "physics/queries/box_bodies.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_meshes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BoxBodiesQuery, ActorsInTheBoxWithTheirShapesAndMeshArrays) {
    physics_test::PhysicsStack stack;
    stack.start(true);
    // A static actor at x = 2 m with a box shape 1 m above it and a mesh
    // of two triangles beside it.
    const std::vector<kvl::Vector3> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<uint16_t> indices{0, 1, 2, 1, 3, 2};
    NxTriangleMesh* mesh = stack.physics->cook_triangle_mesh(points, 6, indices.data());
    ASSERT_NE(mesh, nullptr);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.25f, 0.125f);
    box.localPose.t = NxVec3(0, 0, 1);
    box.groupsMask.bits0 = box.groupsMask.bits2 = 1;
    NxTriangleMeshShapeDesc triangles;
    triangles.meshData = mesh;
    triangles.groupsMask.bits0 = triangles.groupsMask.bits2 = 1;
    NxActorDesc desc;
    desc.shapes = {&box, &triangles};
    desc.globalPose.t = NxVec3(2, 0, 0);
    ASSERT_NE(stack.scene->scene()->createActor(desc), nullptr);
    // A dynamic sphere far off and one in the box.
    stack.sphere(NxVec3(50, 0, 0), 0.5f, 1.0f);
    stack.sphere(NxVec3(2, 0, 2), 0.5f, 1.0f);

    std::vector<BoxQueryBody> bodies;
    intersect_box(*stack.scene, kvl::Vector3(100, -100, -100), kvl::Vector3(300, 100, 300), bodies);
    ASSERT_EQ(bodies.size(), 2u);
    const BoxQueryBody& body = bodies[0];
    // Without a body: no flags, the kind of its actor.
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(body.kind, BOX_QUERY_STATIC);
    EXPECT_NEAR(body.pose.m[3][0], 200.0f, 1e-3f);
    ASSERT_EQ(body.shapes.size(), 2u);
    EXPECT_EQ(body.shapes[0].type, NX_SHAPE_BOX);
    EXPECT_NEAR(body.shapes[0].local_pose.m[3][2], 100.0f, 1e-4f);
    EXPECT_FLOAT_EQ(body.shapes[0].half_extents.y, 0.25f);
    EXPECT_EQ(body.shapes[1].type, NX_SHAPE_MESH);
    const BoxQueryMesh& view = body.shapes[1].mesh;
    EXPECT_EQ(view.index_format, NX_FORMAT_SHORT);
    EXPECT_EQ(view.triangle_stride, 6u);
    EXPECT_EQ(view.triangle_count, 2u);
    EXPECT_EQ(view.vertex_count, 4u);
    EXPECT_EQ(view.vertex_stride, 12u);
    ASSERT_NE(view.vertex_base, nullptr);
    ASSERT_NE(view.triangle_base, nullptr);
    EXPECT_EQ(bodies[1].kind, BOX_QUERY_DYNAMIC);
    EXPECT_EQ(bodies[1].flags, 0u);
    EXPECT_EQ(bodies[1].shapes[0].type, NX_SHAPE_SPHERE);
}

// Actors of bodies answer their body's template flags and motion kind.
class BoxBodiesOfBodies : public body_test::BodyWorldTest {};

TEST_F(BoxBodiesOfBodies, ABodysFlagsAndMotionKindAreItsOwn) {
    // The slab at 2 m along x, fixed; the cube 5 m up, dynamic.
    body_test::Body& slab = enabled_body("slab", 0, ShapeType::BOX, 0.0f);
    enabled_body("cube", 3, ShapeType::BOX);
    frame();
    std::vector<BoxQueryBody> bodies;
    intersect_box(*world->physics_scene(), kvl::Vector3(150, -50, -50), kvl::Vector3(250, 50, 50), bodies);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].kind, body_test::Body::FIXED);
    EXPECT_EQ(bodies[0].flags, slab.body_template().flags);
    bodies.clear();
    intersect_box(*world->physics_scene(), kvl::Vector3(-50, -50, 450), kvl::Vector3(50, 50, 550), bodies);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].kind, body_test::Body::DYNAMIC);
}

} // namespace
