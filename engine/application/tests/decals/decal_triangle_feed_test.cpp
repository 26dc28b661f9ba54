// A decal projected onto a welded plane through the triangle finder's box
// query, the plane's object standing 1 m up.
#include "decals/decal_projector.h"
#include "decals/decal_triangle_feed.h"

#include "../physics/trifinder/triangle_soup.h"
#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/config/node.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/memory/autoptr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace decal_triangle_feed_test {

using kvl::Vector3;

TEST(DecalTriangleFeedTest, ProjectsAPlaneFoundInTheDecalsBox) {
    // 4 m square, normal +z.
    kvl_test::TriangleSoup soup({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, -2, 0}, {2, 2, 0}, {-2, 2, 0}});
    CollisionMeshDB::MeshGeometry* geometry = CollisionMeshDB::MeshGeometry::weld(soup, "plane");
    {
        TriFinder finder(*geometry);
        kvl::Object3D plane;
        plane.set_position({0, 0, 1});
        plane.update_world_transform();

        std::vector<DecalTexturedTriangle> out;
        kvl::VectorCollector<DecalTexturedTriangle> sink(out);
        DecalProjector projector;
        kvl::Node shape(kvl::idstring("decal_type"), false);
        shape.set_parameter(kvl::idstring("projection"), "linear");
        projector.read(shape);
        projector.set_next(&sink);
        // Looking down at (0.5, 0, 1): the square spans x 0 to 1 and y -0.5 to 0.5.
        projector.setup(&plane, {0.5f, 0, 1}, {0, 0, -1}, {0, 1, 0}, 0);
        const kvl::AABB box = projector.bounds();
        DecalTriangleFeed feed(projector);
        finder.find_in_box(box.minimum, box.maximum, plane, feed);

        ASSERT_FALSE(out.empty());
        float area = 0.0f;
        for (const DecalTexturedTriangle& t : out) {
            const Vector3 &a = t.v[0].uvw, &b = t.v[1].uvw, &c = t.v[2].uvw;
            area += ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0f;
            for (const DecalTexturedVertex& vertex : t.v) {
                // In the plane's space, lifted 1 towards the viewer.
                EXPECT_NEAR(vertex.position.x, vertex.uvw.x, 1e-5f);
                EXPECT_NEAR(vertex.position.y, 0.5f - vertex.uvw.y, 1e-5f);
                EXPECT_FLOAT_EQ(vertex.position.z, 1.0f);
            }
        }
        // v runs down the surface (against y), so every piece is mirrored in
        // texture space: the pieces cover the unit square once, clockwise.
        EXPECT_NEAR(area, -1.0f, 1e-5f);
        EXPECT_NEAR(projector.nearest_distance(), 0.0f, 1e-6f);
    }
    kvl::release_all(kvl::deferred_release_list());
}

} // namespace decal_triangle_feed_test
