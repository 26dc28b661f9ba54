// The frame's release of collision geometries queued for deferred release.
#include "../../application/application_fixture.h"

#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/geometry/pass_through_gp.h"

#include <gtest/gtest.h>

namespace {

class MeshReleaseInTheFrame : public kvl_test::ApplicationFixture {};

TEST_F(MeshReleaseInTheFrame, EachFrameDropsTheQueuedReferences) {
    write_game_context();
    write_project_database();
    write_program("main", "function init() end function update() end function render() end");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");

    // One triangle's welded copy; its creation reference waits in the queue.
    kvl::Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 3);
    kvl::PassThroughGP producer;
    producer.set_geometry(&geometry);
    // The accessor's first reference waits in the same queue.
    auto* accessor = new kvl::GeometryAccessorImpl(&producer, nullptr);
    CollisionMeshDB::MeshGeometry* mesh = CollisionMeshDB::MeshGeometry::weld(*accessor, "triangle");
    ASSERT_NE(mesh, nullptr);
    kvl::AutoPtr::retain(mesh);
    EXPECT_EQ(mesh->reference_count(), 2);
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(mesh->reference_count(), 1);
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(mesh->reference_count(), 1);
    kvl::AutoPtr::release(mesh);
}

} // namespace
