// Collision shapes drawn as wire lines: template shapes, live shapes through
// the body, and meshes with their index formats.
#include "../body_fixture.h"

#include "physics/shapes/shape_builder.h"

#include "korvelx/drawing/line_object3d.h"

#include <gmock/gmock.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;
using testing::HasSubstr;

std::vector<kvl::LineVertex> drawn(kvl::LineObject3D& lines) {
    std::vector<kvl::LineVertex> all;
    for (const auto& list : lines.thread_lines())
        all.insert(all.end(), list.vertices.begin(), list.vertices.end());
    return all;
}

struct Extent {
    kvl::Vector3 lo{1e9f, 1e9f, 1e9f};
    kvl::Vector3 hi{-1e9f, -1e9f, -1e9f};
};
Extent extent_of(const std::vector<kvl::LineVertex>& vertices) {
    Extent e;
    for (const auto& v : vertices) {
        e.lo = {std::min(e.lo.x, v.x), std::min(e.lo.y, v.y), std::min(e.lo.z, v.z)};
        e.hi = {std::max(e.hi.x, v.x), std::max(e.hi.y, v.y), std::max(e.hi.z, v.z)};
    }
    return e;
}

TEST(ShapeDrawing, ABoxDrawsItsTwelveEdges) {
    kvl::LineObject3D lines;
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 2, 3);
    ShapeBuilder::draw_shape_desc(box, kvl::Matrix4::identity(), 0xFF00FF00u, lines);
    const std::vector<kvl::LineVertex> v = drawn(lines);
    ASSERT_EQ(v.size(), 24u);

    for (size_t i = 0; i < v.size(); i += 2) {
        const kvl::LineVertex& a = v[i];
        const kvl::LineVertex& b = v[i + 1];
        EXPECT_EQ(a.color, 0xFF00FF00u);
        for (const kvl::LineVertex* p : {&a, &b}) {
            EXPECT_NEAR(std::abs(p->x), 100.0f, 1e-3f);
            EXPECT_NEAR(std::abs(p->y), 200.0f, 1e-3f);
            EXPECT_NEAR(std::abs(p->z), 300.0f, 1e-3f);
        }
        // An edge runs along one axis.
        const int differing = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
        EXPECT_EQ(differing, 1);

    }
}

TEST(ShapeDrawing, ACapsuleReachesItsEndsAlongY) {
    kvl::LineObject3D lines;
    NxCapsuleShapeDesc capsule;
    capsule.height = 2.0f;
    capsule.radius = 0.5f;
    capsule.localPose.t = NxVec3(1, 0, 0);
    ShapeBuilder::draw_shape_desc(capsule, kvl::Matrix4::identity(), 0xFFFFFFFFu, lines);
    const Extent e = extent_of(drawn(lines));
    // Ends at ±100 cm with half spheres of 50 cm beyond them, around x = 100.
    EXPECT_NEAR(e.lo.y, -150.0f, 0.5f);
    EXPECT_NEAR(e.hi.y, 150.0f, 0.5f);
    EXPECT_NEAR(e.lo.x, 50.0f, 0.5f);
    EXPECT_NEAR(e.hi.x, 150.0f, 0.5f);
    EXPECT_NEAR(e.lo.z, -50.0f, 0.5f);
    EXPECT_NEAR(e.hi.z, 50.0f, 0.5f);
}

TEST(ShapeDrawing, MeshesWithTheirIndexFormats) {
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint32_t wide[] = {0, 1, 2, 0, 2, 3};
    ShapeBuilder::MeshArrays mesh;
    mesh.vertices = points;
    mesh.vertex_count = 4;
    mesh.vertex_stride = 12;
    mesh.triangles = wide;
    mesh.triangle_count = 2;
    mesh.triangle_stride = 12;
    mesh.index_format = NX_FORMAT_INT;
    kvl::LineObject3D lines;
    ShapeBuilder::draw_mesh(mesh, kvl::Matrix4::identity(), 0xFFFFFFFFu, lines);
    const std::vector<kvl::LineVertex> v = drawn(lines);
    ASSERT_EQ(v.size(), 12u);
    // The second triangle: 0 to 2, 2 to 3, 3 to 0, in centimetres.
    EXPECT_FLOAT_EQ(v[7].y, 100.0f);
    EXPECT_FLOAT_EQ(v[9].z, 100.0f);

    const struct {
        int32_t format;
        uint32_t stride;
        const char* expression;
    } faults[] = {
        {NX_FORMAT_INT, 8, "index_format != NX_FORMAT_INT || triangle_stride == 4*3"},
        {NX_FORMAT_SHORT, 12, "index_format != NX_FORMAT_SHORT || triangle_stride == 2*3"},
        {NX_FORMAT_BYTE, 3, "index_format == NX_FORMAT_SHORT || index_format == NX_FORMAT_INT"},
    };
    for (const auto& f : faults) {
        ShapeBuilder::MeshArrays bad = mesh;
        bad.index_format = f.format;
        bad.triangle_stride = f.stride;
        try {
            ShapeBuilder::draw_mesh(bad, kvl::Matrix4::identity(), 0xFFFFFFFFu, lines);
            ADD_FAILURE() << f.expression;
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_THAT(error.what(), HasSubstr("engine/application/source/physics/builder"));
            EXPECT_THAT(error.what(), HasSubstr(f.expression));
        }
    }
    ShapeBuilder::MeshArrays empty;
    try {
        ShapeBuilder::draw_mesh(empty, kvl::Matrix4::identity(), 0xFFFFFFFFu, lines);
        ADD_FAILURE() << "no vertices";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("vertices"));
    }
    // Without triangles the vertices go three by three.
    ShapeBuilder::MeshArrays loose = mesh;
    loose.triangles = nullptr;
    kvl::LineObject3D more;
    ShapeBuilder::draw_mesh(loose, kvl::Matrix4::identity(), 0xFFFFFFFFu, more);
    EXPECT_EQ(drawn(more).size(), 6u);
}

class BodyDrawingTest : public BodyWorldTest {
protected:
    // The cube's 20 cm box in the cube's own frame.
    BodyBuilder& framed_box() {
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        made->set_frame(model("cube").world_transform());
        ShapeTemplate shape;
        shape.type = ShapeType::BOX;
        shape.mass = 10.0f;
        // No skin: the box is the geometry.
        shape.skin_width = 0.0f;
        made->add_shape(model("cube"), shape, no_cooked_file);
        builders.push_back(std::move(made));
        return *builders.back();
    }
};

TEST_F(BodyDrawingTest, DisabledAndEnabledBodiesDrawAtTheirPose) {
    Body& body = this->body(framed_box(), body_template(3), model("cube"));
    ASSERT_EQ(body.actor(), nullptr);
    kvl::LineObject3D lines;
    body.debug_draw(lines, 0xFFFF0000u);
    Extent e = extent_of(drawn(lines));
    EXPECT_EQ(drawn(lines).size(), 24u);
    EXPECT_NEAR(e.lo.z, 490.0f, 0.5f);
    EXPECT_NEAR(e.hi.z, 510.0f, 0.5f);
    EXPECT_NEAR(e.lo.x, -10.0f, 0.5f);

    body.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    ASSERT_NE(body.actor(), nullptr);
    kvl::LineObject3D live;
    body.debug_draw(live, 0xFFFF0000u);
    e = extent_of(drawn(live));
    EXPECT_EQ(drawn(live).size(), 24u);
    EXPECT_NEAR(e.lo.z, 490.0f, 1.0f);
    EXPECT_NEAR(e.hi.z, 510.0f, 1.0f);
}

TEST_F(BodyDrawingTest, AScaledMatrixDrawsPhysicalSizes) {
    BodyBuilder& builder = framed_box();
    kvl::Matrix4 scaled = kvl::Matrix4::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            scaled.m[i][j] *= 3.0f;
    scaled.m[3][0] = 1000.0f;
    kvl::LineObject3D lines;
    builder.draw(scaled, 0xFFFFFFFFu, lines);
    const Extent e = extent_of(drawn(lines));
    EXPECT_NEAR(e.lo.x, 990.0f, 0.5f);
    EXPECT_NEAR(e.hi.x, 1010.0f, 0.5f);
    EXPECT_NEAR(e.hi.z - e.lo.z, 20.0f, 0.5f);
}

} // namespace
