// The mesh crawler on a model's box: it goes to the nearest point of the
// box's triangles, rides the model as it turns, and takes the model's up.
#include "mover_fixture.h"

#include "physics/movers/mesh_crawler_mover.h"

namespace mover_test {
namespace {

// A plate whose top face is z = 0 over x, y in [-100, 100] of its model.
const BoxSpec PLATE{"plate", {-100, -100, -10}, {100, 100, 0}, {0, 0, 0}, {}};

TEST_F(MoverWorld, TheCrawlerGoesToTheNearestPointOfTheMesh) {
    build({PLATE});
    walker({0, 0, 500});
    auto& crawler = static_cast<MeshCrawlerMover&>(*walker_unit->mover_by_name(kvl::idstring("crawl")));
    EXPECT_TRUE(crawler.standing());
    EXPECT_EQ(crawler.body_penetration(bodies[0]), kvl::Vector3(0, 0, 0));
    // Without a mesh it stays where it was placed.
    crawler.crawl({5, 5, 5});
    EXPECT_EQ(crawler.position(), kvl::Vector3(0, 0, 500));
    crawler.set_mesh(&models->model("plate"));
    ASSERT_EQ(crawler.triangles().size(), 12u);
    const struct {
        kvl::Vector3 target, expected;
    } cases[] = {
        {{0, 0, 50}, {0, 0, 0}},           // above the middle: straight down
        {{30, -40, 5}, {30, -40, 0}},      // just above the top
        {{300, 0, 50}, {100, 0, 0}},       // beyond an edge: the edge's point
        {{0, 0, -60}, {0, 0, -10}},        // under the plate: its bottom
    };
    for (const auto& c : cases) {
        crawler.crawl(c.target);
        EXPECT_NEAR((crawler.position() - c.expected).length(), 0.0f, 1e-3f) << kvl::to_text(c.target);
    }
    crawler.set_mesh(nullptr);
    EXPECT_TRUE(crawler.triangles().empty());
    crawler.crawl({7, 7, 7});
    EXPECT_NEAR((crawler.position() - kvl::Vector3(0, 0, -10)).length(), 0.0f, 1e-3f);
}

// A model whose index list points past its vertices gives no collision
// copy: the ERR names it, the crawler's call fails and it keeps no mesh.
TEST_F(MoverWorld, TheCrawlerRefusesAMeshWithAnIndexPastItsVertices) {
    build({PLATE});
    walker({0, 0, 500});
    auto& crawler = static_cast<MeshCrawlerMover&>(*walker_unit->mover_by_name(kvl::idstring("crawl")));
    body_test::BodyMesh bad = body_test::box_mesh("bad", {-1, -1, -1}, {1, 1, 1});
    ASSERT_FALSE(bad.indices.empty());
    bad.indices[5] = 8; // one past the eight corners
    body_test::BodyModels other({bad});
    other.model("bad").update_world_transform();
    EXPECT_THROW(crawler.set_mesh(&other.model("bad")), std::exception);
    EXPECT_TRUE(crawler.triangles().empty());
    EXPECT_TRUE(log.contains("ERR", "[CollisionMeshDB] Index 8 past the 8 vertices, no collision mesh for bad"));
    // It still crawls nowhere.
    crawler.crawl({5, 5, 5});
    EXPECT_EQ(crawler.position(), kvl::Vector3(0, 0, 500));
    CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &other.database);
    // The geometry accessors of the refused model go before its models do.
    kvl::release_all(kvl::deferred_release_list());
}

TEST_F(MoverWorld, TheCrawlerRidesATurningModelAndTakesItsUp) {
    build({PLATE});
    walker({0, 0, 500});
    auto& crawler = static_cast<MeshCrawlerMover&>(*walker_unit->mover_by_name(kvl::idstring("crawl")));
    crawler.set_mesh(&models->model("plate"));
    crawler.set_position({50, 0, 0});
    crawler.set_gravity({0, 0, 0});
    crawler.update(0.1f, {0, 0, 0}, kvl::GQuat());
    EXPECT_NEAR((crawler.position() - kvl::Vector3(50, 0, 0)).length(), 0.0f, 1e-3f);
    // The model turns 90 degrees about z: the crawler turns with it around
    // the model's origin and so does its heading.
    kvl::Object3D& plate = models->model("plate");
    plate.set_local_rotation(kvl::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f));
    plate.update_world_transform();
    crawler.update(0.1f, {0, 0, 0}, crawler.rotation());
    EXPECT_NEAR((crawler.position() - kvl::Vector3(0, 50, 0)).length(), 0.0f, 1e-2f) << kvl::to_text(crawler.position());
    const kvl::Vector3 heading = crawler.rotation().to_matrix().row(0);
    EXPECT_NEAR(heading.y, 1.0f, 1e-3f) << kvl::to_text(heading);
    // Tilted 90 degrees about x, the plate is a wall: the crawler's up is
    // the plate's z axis.
    plate.set_local_rotation(kvl::GQuat::from_axis_angle({1, 0, 0}, 1.5707964f));
    plate.update_world_transform();
    crawler.update(0.1f, {0, 0, 0}, crawler.rotation());
    const kvl::Vector3 up = crawler.rotation().to_matrix().row(2);
    const kvl::Vector3 plate_up = plate.world_transform().row(2);
    EXPECT_NEAR(kvl::dot(up, kvl::normalized(plate_up)), 1.0f, 1e-3f) << kvl::to_text(up);
}

} // namespace
} // namespace mover_test
