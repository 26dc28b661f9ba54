// Meshes cooked in memory and read from the cooked physics file, on the real
// library through the physics singleton.
#include "../cooked_file_bytes.h"
#include "../physics_fixture.h"

#include "datacompiler/memory_write_buffer.h"
#include "physics/shapes/cooked_physics_file.h"

#include "../../../../korvelx/tests/support/object_file.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cooking.h"

#include "korvelx/utility/error.h"

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using physics_test::PhysicsStack;

// The data compiler cooks into the same buffer as the game.
static_assert(std::is_same_v<datacompiler::MemoryWriteBuffer, MemoryWriteBuffer>);

using physics_test::cooked_record;
using physics_test::cooked_square;
using physics_test::square_indices;
using physics_test::square_points;

struct RayHits : NxUserRaycastReport {
    bool onHit(const NxRaycastHit& hit) override {
        hits.push_back(hit);
        return true;
    }
    std::vector<NxRaycastHit> hits;
};

// The first hit of a ray straight down from 10 m at (x, y).
bool ray_down(NxScene& scene, float x, float y, NxVec3& impact) {
    RayHits report;
    scene.raycastAllShapes(NxRay(NxVec3(x, y, 10.0f), NxVec3(0, 0, -1)), report, NX_ALL_SHAPES);
    if (report.hits.empty())
        return false;
    const NxRaycastHit* nearest = &report.hits.front();
    for (const NxRaycastHit& hit : report.hits)
        if (hit.distance < nearest->distance)
            nearest = &hit;
    impact = nearest->worldImpact;
    return true;
}

class PhysicsCooking : public ::testing::Test {
protected:
    PhysicsCooking() { stack.start(true); }
    // A static actor of the mesh.
    void place(NxTriangleMesh* mesh) {
        NxTriangleMeshShapeDesc shape;
        shape.meshData = mesh;
        stack.actor(NxVec3(), shape, 0.0f);
    }
    PhysicsStack stack;
};

TEST_F(PhysicsCooking, CookedFileRecordsAreFoundForwardOnly) {
    const std::string file = cooked_record("a", cooked_square(1.0f, 1.0f)) +
                             cooked_record("b", cooked_square(1.0f, 2.0f)) +
                             cooked_record("c", cooked_square(1.0f, 3.0f));
    kvl::Archive cooked = kvl::test::archive_of(file, "crate.cooked");
    NxTriangleMesh* a = load_cooked_physics_file(cooked, "a");
    ASSERT_NE(a, nullptr);
    // c skips b.
    NxTriangleMesh* c = load_cooked_physics_file(cooked, "c");
    ASSERT_NE(c, nullptr);
    const uint64_t after_c = cooked.position();
    EXPECT_EQ(after_c, file.size());
    // b lies behind: no mesh, and the position stays for the lookups after.
    EXPECT_EQ(load_cooked_physics_file(cooked, "b"), nullptr);
    EXPECT_EQ(cooked.position(), after_c);
    EXPECT_EQ(stack.physics->sdk()->getNbTriangleMeshes(), 2u);

    // The mesh read back is c's square at 3 m.
    place(c);
    NxVec3 impact;
    ASSERT_TRUE(ray_down(*stack.scene->scene(), 0.25f, -0.5f, impact));
    EXPECT_NEAR(impact.x, 0.25f, 1e-4f);
    EXPECT_NEAR(impact.y, -0.5f, 1e-4f);
    EXPECT_NEAR(impact.z, 3.0f, 1e-4f);
    EXPECT_FALSE(ray_down(*stack.scene->scene(), 1.5f, 0.0f, impact));
}

TEST_F(PhysicsCooking, RecordCutShortByTheFileEndGivesNoMesh) {
    const std::string whole = cooked_record("a", cooked_square(1.0f, 1.0f));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"data cut short", whole.substr(0, whole.size() - 1)},
        {"size cut short", whole.substr(0, 4)},
        {"no bytes", ""},
        {"a size past the end", std::string("a\0\xFF\xFF\xFF\x0F", 6) + "abc"},
    };
    for (const auto& c : cases) {
        kvl::Archive cooked = kvl::test::archive_of(c.file, "short.cooked");
        EXPECT_EQ(load_cooked_physics_file(cooked, "a"), nullptr) << c.what;
        EXPECT_EQ(cooked.position(), 0u) << c.what;
    }
    EXPECT_EQ(stack.physics->sdk()->getNbTriangleMeshes(), 0u);
}

TEST_F(PhysicsCooking, UnopenedCookedFileThrows) {
    kvl::Archive closed;
    closed.set_name("units\\crate\\crate.cooked");
    try {
        load_cooked_physics_file(closed, "a");
        FAIL() << "no throw";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("engine/application/source/physics/physics:"), std::string::npos) << text;
        EXPECT_NE(text.find(" cooked Could not open cooked physics file units\\crate\\crate.cooked"),
                  std::string::npos)
            << text;
    }
}

TEST_F(PhysicsCooking, TriangleMeshCookedNowAnswersARay) {
    const std::vector<kvl::Vector3> points = square_points(2.0f, 0.5f);
    NxTriangleMesh* mesh = stack.physics->cook_triangle_mesh(points, 6, square_indices.data());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 2u);
    place(mesh);
    NxVec3 impact;
    ASSERT_TRUE(ray_down(*stack.scene->scene(), -1.5f, 1.0f, impact));
    EXPECT_NEAR(impact.z, 0.5f, 1e-4f);
    // No triangles: nothing cooked, no mesh.
    EXPECT_EQ(stack.physics->cook_triangle_mesh(points, 0, square_indices.data()), nullptr);
}

TEST_F(PhysicsCooking, ConvexHullsOfAtMost32VerticesAndPolygons) {
    std::vector<kvl::Vector3> cube;
    for (int i = 0; i < 8; ++i)
        cube.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    NxConvexMesh* hull = stack.physics->cook_convex_mesh(cube, "crate");
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getCount(0, NX_ARRAY_HULL_VERTICES), 8u);
    EXPECT_EQ(hull->getCount(0, NX_ARRAY_HULL_POLYGONS), 6u);

    // 100 points spread over a sphere (a golden-angle spiral): every one is a
    // hull vertex, far more than 32; the hull is released again.
    std::vector<kvl::Vector3> sphere;
    for (int i = 0; i < 100; ++i) {
        const float z = 1.0f - (2.0f * float(i) + 1.0f) / 100.0f;
        const float r = std::sqrt(1.0f - z * z);
        const float a = 2.39996323f * float(i);
        sphere.push_back({r * std::cos(a), r * std::sin(a), z});
    }
    EXPECT_EQ(stack.physics->cook_convex_mesh(sphere, "ball"), nullptr);
    EXPECT_EQ(stack.physics->sdk()->getNbConvexMeshes(), 1u);
    stack.physics->release_convex_mesh(hull);
    EXPECT_EQ(stack.physics->sdk()->getNbConvexMeshes(), 0u);
}

TEST_F(PhysicsCooking, ClothMeshKeepsItsTearableFlag) {
    const std::vector<kvl::Vector3> points = square_points(1.0f, 0.0f);
    const std::vector<uint16_t> indices = square_indices;
    NxClothMesh* plain = stack.physics->cook_cloth_mesh(points, indices, false);
    NxClothMesh* tearable = stack.physics->cook_cloth_mesh(points, indices, true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(tearable, nullptr);
    EXPECT_EQ(plain->vertices().size(), 4u);
    EXPECT_EQ(plain->indices(), indices);
    EXPECT_EQ(plain->flags() & 256u, 0u);
    EXPECT_EQ(tearable->flags() & 256u, 256u);
    EXPECT_EQ(plain->flags() & 2u, 2u);
}

} // namespace
