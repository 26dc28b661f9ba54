// The quad kinds' vertices, read back from the bytes they write, under both
// rendering modes: corners in the order 0, 2, 1, 1, 2, 3, clipping with
// interpolated colours and coordinates, rotation, gradient bands and the
// multi-bitmap's channels. Expected values are worked out by hand.
#include "korvelx/gui/guicommon.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kvl_gui::Workspace;
using kvl_gui::WorkspaceBitmap;
using kvl_gui::WorkspaceGradient;
using kvl_gui::WorkspaceMultiBitmap;
using kvl_gui::WorkspaceRect;
using kvl_gui_test::Vertex;

constexpr uint32_t quads_red = 0xFFFF0000u, quads_green = 0xFF00FF00u, quads_blue = 0xFF0000FFu;

struct QuadsPoint {
    float x, y;
};

// The six positions of quads whose corners 0 to 3 are given, in draw order.
std::vector<QuadsPoint> quads_draw_order(const std::vector<QuadsPoint>& corners) {
    std::vector<QuadsPoint> out;
    for (size_t q = 0; q + 3 < corners.size(); q += 4)
        for (int i : {0, 2, 1, 1, 2, 3})
            out.push_back(corners[q + size_t(i)]);
    return out;
}

void quads_expect_positions(const std::vector<Vertex>& vertices, const std::vector<QuadsPoint>& expected,
                            float tolerance = 1e-4f) {
    ASSERT_EQ(vertices.size(), expected.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_NEAR(vertices[i].x, expected[i].x, tolerance) << "vertex " << i;
        EXPECT_NEAR(vertices[i].y, expected[i].y, tolerance) << "vertex " << i;
        EXPECT_EQ(vertices[i].z, 0.0f) << "vertex " << i;
    }
}

class GuiQuads : public ::testing::TestWithParam<bool> {
protected:
    kvl_gui_test::RenderMode mode{GetParam()};
    Workspace workspace;
};

TEST_P(GuiQuads, ARectIsTwoTrianglesOverCorners021And123InItsPackedColour) {
    WorkspaceRect rect(&workspace);
    rect.set_rect(10, 20, 30, 40);
    rect.set_color(1.0f, 0.0f, 0.0f, 1.0f);
    mode.sync();
    const auto out = kvl_gui_test::written(rect);
    EXPECT_TRUE(out.guard_intact);
    EXPECT_EQ(out.vertex_size, 16u);
    quads_expect_positions(out.vertices, quads_draw_order({{10, 20}, {40, 20}, {10, 60}, {40, 60}}));
    for (const Vertex& v : out.vertices)
        EXPECT_EQ(v.color, quads_red);
}

TEST_P(GuiQuads, ColoursPackAlphaRedGreenBlueClampedAndTruncated) {
    WorkspaceRect rect(&workspace);
    const struct {
        float r, g, b, a;
        uint32_t packed;
    } cases[] = {
        {1, 1, 1, 1, 0xFFFFFFFFu},
        {0.5f, 0.25f, 0.0f, 1.0f, 0xFF7F3F00u},
        {2.0f, -1.0f, 0.999f, 0.5f, 0x7FFF00FEu},
    };
    for (const auto& c : cases) {
        rect.set_color(c.r, c.g, c.b, c.a);
        mode.sync();
        EXPECT_EQ(kvl_gui_test::written(rect).vertices.at(0).color, c.packed) << c.r << " " << c.g << " " << c.b;
    }
}

TEST_P(GuiQuads, ARectWhollyOutsideItsClipCollapsesToTheOrigin) {
    WorkspaceRect rect(&workspace);
    rect.set_rect(10, 20, 30, 40);
    rect.set_color(0.0f, 0.0f, 1.0f, 1.0f);
    rect.set_clip(100, 100, 10, 10);
    mode.sync();
    const auto out = kvl_gui_test::written(rect);
    quads_expect_positions(out.vertices, std::vector<QuadsPoint>(6, {0, 0}), 0.0f);
    for (const Vertex& v : out.vertices)
        EXPECT_EQ(v.color, quads_blue);
}

TEST_P(GuiQuads, ClippingABitmapsRightHalfAwayHalvesItsURange) {
    WorkspaceBitmap bitmap(&workspace);
    bitmap.set_rect(0, 0, 100, 50);
    bitmap.set_texture_rect(0.2f, 0.0f, 0.6f, 1.0f);
    bitmap.set_clip(-10, -10, 60, 100);
    mode.sync();
    const auto out = kvl_gui_test::written(bitmap);
    EXPECT_TRUE(out.guard_intact);
    EXPECT_EQ(out.vertex_size, 24u);
    quads_expect_positions(out.vertices, quads_draw_order({{0, 0}, {50, 0}, {0, 50}, {50, 50}}));
    // u from 0.2 to 0.8 over the whole width: 0.2 to 0.5 over its left half.
    const float u[4] = {0.2f, 0.5f, 0.2f, 0.5f}, v[4] = {0, 0, 1, 1};
    const int order[6] = {0, 2, 1, 1, 2, 3};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(out.vertices[i].t.at(0), u[order[i]], 1e-6f) << i;
        EXPECT_NEAR(out.vertices[i].t.at(1), v[order[i]], 1e-6f) << i;
    }
}

TEST_P(GuiQuads, ClippingInterpolatesTheCornerColoursChannelByChannel) {
    // One band from red at 0 to green at 1, cut at its middle.
    WorkspaceGradient gradient(&workspace);
    gradient.set_rect(0, 0, 100, 10);
    gradient.set_color(1, 0, 0, 1);
    gradient.set_points({{1.0f, quads_green}});
    gradient.set_clip(0, 0, 50, 10);
    mode.sync();
    const auto out = kvl_gui_test::written(gradient);
    ASSERT_EQ(out.vertices.size(), 12u);
    // Half of 255 is 127.5, truncated.
    EXPECT_EQ(out.vertices[0].color, quads_red);
    EXPECT_EQ(out.vertices[2].color, 0xFF7F7F00u);
    EXPECT_NEAR(out.vertices[2].x, 50.0f, 1e-4f);
    // The second band (green at 1 back to red at 1) lies outside.
    for (size_t i = 6; i < 12; ++i)
        EXPECT_EQ(out.vertices[i].x, 0.0f);
}

TEST_P(GuiQuads, ARotatedRectTurnsAboutItsCentreAndIgnoresItsClip) {
    WorkspaceRect rect(&workspace);
    rect.set_rect(0, 0, 20, 10);
    rect.set_clip(0, 0, 1, 1);
    rect.set_rotation(float(M_PI / 2));
    mode.sync();
    // About (10, 5): x' = 10 - dy, y' = 5 + dx.
    quads_expect_positions(kvl_gui_test::written(rect).vertices,
                           quads_draw_order({{15, -5}, {15, 15}, {5, -5}, {5, 15}}));
}

TEST_P(GuiQuads, AGradientWithoutPointsIsOneQuadInTheObjectColour) {
    WorkspaceGradient gradient(&workspace);
    gradient.set_rect(0, 0, 100, 20);
    gradient.set_color(0, 0, 1, 1);
    mode.sync();
    EXPECT_EQ(gradient.triangle_count(0), 2u);
    const auto out = kvl_gui_test::written(gradient);
    quads_expect_positions(out.vertices, quads_draw_order({{0, 0}, {100, 0}, {0, 20}, {100, 20}}));
    for (const Vertex& v : out.vertices)
        EXPECT_EQ(v.color, quads_blue);
}

TEST_P(GuiQuads, APointAtTheMiddleMakesTwoBandsThereAndBack) {
    const struct {
        int32_t orientation;
        std::vector<QuadsPoint> corners;
        // Per quad, the corners of the point's colour.
        int green_corners[2][2];
    } cases[] = {
        {0, {{0, 0}, {50, 0}, {0, 20}, {50, 20}, {50, 0}, {100, 0}, {50, 20}, {100, 20}}, {{1, 3}, {0, 2}}},
        {1, {{0, 0}, {100, 0}, {0, 10}, {100, 10}, {0, 10}, {100, 10}, {0, 20}, {100, 20}}, {{2, 3}, {0, 1}}},
    };
    for (const auto& c : cases) {
        WorkspaceGradient gradient(&workspace);
        gradient.set_rect(0, 0, 100, 20);
        gradient.set_color(1, 0, 0, 1);
        gradient.set_orientation(c.orientation);
        gradient.set_points({{0.5f, quads_green}});
        mode.sync();
        EXPECT_EQ(gradient.triangle_count(0), 4u);
        const auto out = kvl_gui_test::written(gradient);
        quads_expect_positions(out.vertices, quads_draw_order(c.corners));
        const int order[6] = {0, 2, 1, 1, 2, 3};
        for (size_t q = 0; q < 2; ++q)
            for (size_t i = 0; i < 6; ++i) {
                const int corner = order[i];
                const bool green = corner == c.green_corners[q][0] || corner == c.green_corners[q][1];
                EXPECT_EQ(out.vertices[q * 6 + i].color, green ? quads_green : quads_red)
                    << "orientation " << c.orientation << " quad " << q << " vertex " << i;
            }
    }
}

TEST_P(GuiQuads, VerticalPointsOutOfOrderAreDrawnAsStored) {
    WorkspaceGradient gradient(&workspace);
    gradient.set_rect(0, 0, 10, 100);
    gradient.set_orientation(1);
    gradient.set_points({{0.75f, quads_green}, {0.25f, quads_blue}});
    mode.sync();
    quads_expect_positions(kvl_gui_test::written(gradient).vertices,
                           quads_draw_order({{0, 0}, {10, 0}, {0, 75}, {10, 75},
                                             {0, 75}, {10, 75}, {0, 25}, {10, 25},
                                             {0, 25}, {10, 25}, {0, 100}, {10, 100}}));
}

TEST_P(GuiQuads, AMultiBitmapWithoutChannelsWritesSixteenByteVertices) {
    WorkspaceMultiBitmap multi(&workspace);
    multi.set_rect(0, 0, 4, 4);
    mode.sync();
    EXPECT_EQ(multi.uv_channels(), 0);
    const auto out = kvl_gui_test::written(multi);
    EXPECT_EQ(out.vertex_size, 16u);
    EXPECT_TRUE(out.guard_intact);
    quads_expect_positions(out.vertices, quads_draw_order({{0, 0}, {4, 0}, {0, 4}, {4, 4}}));
}

TEST_P(GuiQuads, ARectangleOnChannelTwoMakesChannelsZeroAndOneWithTheUnitQuad) {
    WorkspaceMultiBitmap multi(&workspace);
    multi.set_rect(0, 0, 4, 4);
    multi.set_texture_rect(2, 0.5f, 0.25f, 0.25f, 0.5f);
    mode.sync();
    ASSERT_EQ(multi.uv_channels(), 3);
    const auto out = kvl_gui_test::written(multi);
    EXPECT_EQ(out.vertex_size, 40u);
    EXPECT_TRUE(out.guard_intact);
    const float unit[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const float rect[4][2] = {{0.5f, 0.25f}, {0.75f, 0.25f}, {0.5f, 0.75f}, {0.75f, 0.75f}};
    const int order[6] = {0, 2, 1, 1, 2, 3};
    for (size_t i = 0; i < 6; ++i) {
        const int corner = order[i];
        const std::vector<float> expected = {unit[corner][0], unit[corner][1], unit[corner][0],
                                             unit[corner][1], rect[corner][0], rect[corner][1]};
        EXPECT_EQ(out.vertices[i].t, expected) << "vertex " << i;
    }
}

TEST_P(GuiQuads, TheRenderSideSeesAChangeOnlyAfterTheFreeze) {
    WorkspaceRect rect(&workspace);
    rect.set_rect(0, 0, 10, 10);
    mode.sync();
    rect.set_rect(100, 0, 10, 10);
    // Threaded, the render copy still holds the synchronised rectangle.
    EXPECT_EQ(kvl_gui_test::written(rect).vertices.at(0).x, mode.threaded() ? 0.0f : 100.0f);
    mode.sync();
    EXPECT_EQ(kvl_gui_test::written(rect).vertices.at(0).x, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, GuiQuads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Unthreaded";
                         });

} // namespace
