// The welded collision geometry of models and its process-wide cache, on
// models read from small object files through the Direct3D device's
// accessors (the game's device).
#include "../body_models.h"

#include "physics/shapes/collision_mesh_db.h"
#include "world/world.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/log.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using body_test::BodyMesh;
using body_test::BodyModels;
using CollisionMeshDB::MeshGeometry;

class CollisionMeshTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The cache outlives the test: its entries of these models go, and
        // the queued creation references with them, while the models live.
        if (models)
            MeshGeometry::purge_owner(cache(), &models->database);
        kvl::release_all(kvl::deferred_release_list());
        models.reset();
    }
    static CollisionMeshDB::Cache& cache() { return CollisionMeshDB::mesh_geometry_cache(); }
    void load(const std::vector<BodyMesh>& meshes) { models = std::make_unique<BodyModels>(meshes); }

    kvl::RenderDeviceResourceInterface resources;
    kvl::wd3d::D3DRenderDevice device;
    kvl::LogCapture log;
    std::unique_ptr<BodyModels> models;
};

TEST_F(CollisionMeshTest, WeldKeepsEachPositionOnceInOrderOfFirstUse) {
    // Two triangles repeating the shared edge's positions, one of them with
    // a -0.0 where the other has 0.0.
    BodyMesh quad;
    quad.name = "quad";
    quad.positions = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {-0.0f, 0, -0.0f}, {10, 10, 0}, {0, 10, 0}};
    quad.indices = {0, 1, 2, 3, 4, 5};
    load({quad});
    MeshGeometry* geometry = MeshGeometry::find_or_create(cache(), models->model("quad"));
    ASSERT_NE(geometry, nullptr);
    const std::vector<kvl::Vector3> expected{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    ASSERT_EQ(geometry->positions().size(), 4u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(geometry->positions()[i].x, expected[i].x) << i;
        EXPECT_EQ(geometry->positions()[i].y, expected[i].y) << i;
        EXPECT_EQ(geometry->positions()[i].z, expected[i].z) << i;
    }
    EXPECT_EQ(geometry->index_list(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // What it hands out as an accessor: positions only, a triangle list.
    EXPECT_TRUE(geometry->has_indices());
    EXPECT_EQ(geometry->indices().count, 6u);
    EXPECT_EQ(geometry->indices().primitive_type, uint32_t(kvl::TRIANGLE_LIST));
    EXPECT_EQ(geometry->layout(), (kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION}}));
    EXPECT_EQ(geometry->vertices().find_channel(kvl::CK_POSITION).at<kvl::Vector3>(3).y, 10.0f);
    EXPECT_TRUE(geometry->require_channel(kvl::CK_POSITION));
    EXPECT_FALSE(geometry->require_channel(kvl::CK_NORMAL));
}

TEST_F(CollisionMeshTest, ModelsOfOnePairShareOneGeometry) {
    BodyMesh sharing = body_test::box_mesh("second", {}, {});
    sharing.positions.clear();
    sharing.indices.clear();
    sharing.shares = "first";
    load({body_test::box_mesh("first", {-5, -5, -5}, {5, 5, 5}), sharing, body_test::box_mesh("other", {}, {1, 1, 1})});
    MeshGeometry* first = MeshGeometry::find_or_create(cache(), models->model("first"));
    ASSERT_NE(first, nullptr);
    // A second body of the same model, and another model over the same producers.
    EXPECT_EQ(MeshGeometry::find_or_create(cache(), models->model("first")), first);
    EXPECT_EQ(MeshGeometry::find_or_create(cache(), models->model("second")), first);
    EXPECT_NE(MeshGeometry::find_or_create(cache(), models->model("other")), first);
    EXPECT_EQ(first->positions().size(), 8u);
    EXPECT_EQ(first->index_list().size(), 36u);
}

TEST_F(CollisionMeshTest, PurgeAndTheDeferredReleaseEachDropOneReference) {
    load({body_test::box_mesh("crate", {-5, -5, -5}, {5, 5, 5})});
    MeshGeometry* geometry = MeshGeometry::find_or_create(cache(), models->model("crate"));
    ASSERT_NE(geometry, nullptr);
    // The creation reference, queued for the frame's release, and the cache's.
    EXPECT_EQ(geometry->reference_count(), 2);
    // The test's own, so that the count can be read to the end.
    kvl::AutoPtr::retain(geometry);

    // While its owner lives, a purge keeps it.
    World::purge_mesh_geometries(cache(), {&models->database});
    EXPECT_EQ(cache().size(), 1u);
    EXPECT_EQ(geometry->reference_count(), 3);
    kvl::release_all(kvl::deferred_release_list());
    EXPECT_EQ(geometry->reference_count(), 2);
    // Its owner gone from the live set: the cache lets it go.
    World::purge_mesh_geometries(cache(), {});
    EXPECT_TRUE(cache().empty());
    EXPECT_EQ(geometry->reference_count(), 1);
    kvl::AutoPtr::release(geometry);

    // The owner's purge does the same; purging twice is harmless.
    MeshGeometry* again = MeshGeometry::find_or_create(cache(), models->model("crate"));
    ASSERT_NE(again, nullptr);
    MeshGeometry::purge_owner(cache(), &models->database);
    MeshGeometry::purge_owner(cache(), &models->database);
    EXPECT_TRUE(cache().empty());
    EXPECT_EQ(again->reference_count(), 1);
}

TEST_F(CollisionMeshTest, MoreDistinctPositionsThan16BitIndicesReachAreRefused) {
    // 70,000 vertices drawn in order (no index producer): a fan of thin
    // triangles, every vertex a new position.
    BodyMesh fan;
    fan.name = "terrain";
    for (int i = 0; i < 69999; ++i)
        fan.positions.push_back({float(i % 300), float(i / 300), float(i % 7)});
    fan.positions.push_back({1.0f, 0.5f, 0.25f});
    BodyMesh edge = fan;
    edge.name = "edge";
    // Exactly 65,536 distinct positions still fit.
    edge.positions.resize(65535);
    edge.positions.push_back({-1.0f, -1.0f, -1.0f});
    edge.positions.push_back({-1.0f, -1.0f, -1.0f});
    edge.positions.push_back({-1.0f, -1.0f, -1.0f});
    load({fan, edge});
    bool refused = false;
    EXPECT_EQ(MeshGeometry::find_or_create(cache(), models->model("terrain"), &refused), nullptr);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(log.contains("ERR", "distinct positions, no collision mesh for terrain"));
    EXPECT_TRUE(cache().empty());

    MeshGeometry* fits = MeshGeometry::find_or_create(cache(), models->model("edge"), &refused);
    ASSERT_NE(fits, nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(fits->positions().size(), 65536u);
    EXPECT_EQ(fits->index_list().back(), 65535);
}

TEST_F(CollisionMeshTest, ObjectsWithoutPositionsGiveNone) {
    load({body_test::box_mesh("crate", {}, {1, 1, 1})});
    kvl::Object3D plain;
    EXPECT_EQ(MeshGeometry::find_or_create(cache(), plain), nullptr);
    // No device: no access to the vertices.
    kvl::RenderDeviceResourceInterface::unregister_device(&device);
    EXPECT_EQ(MeshGeometry::find_or_create(cache(), models->model("crate")), nullptr);
    kvl::RenderDeviceResourceInterface::register_device(&device);
    EXPECT_TRUE(cache().empty());
}

} // namespace
