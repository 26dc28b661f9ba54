// Frame drawing on llvmpipe: atoms submitted and drawn through the layers show their
// shader's colour over the clear colour, and a dynamic indexed atom that starts past
// vertex 0 draws the vertices written for it.
#include "d3d_frame_drawing_fixture.h"

namespace {

using namespace d3d9;
using namespace kvl;
using kvl::wd3d::testing::FrameDrawingTest;
using kvl::wd3d::testing::TableGeometryProducer;
using kvl::wd3d::testing::shader_near_colour;
using kvl::wd3d::testing::blue;
using kvl::wd3d::testing::green;
using kvl::wd3d::testing::red;

class DrawnFrameTest : public FrameDrawingTest {
protected:
    void SetUp() override {
        start(false);
        // Templates here bind no rasterizer states: no winding is culled.
        device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    uint32_t pixel(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) const { return pixels[y * 64 + x]; }
};

TEST_F(DrawnFrameTest, AQuadDrawnThroughTheLayersShowsItsColourOverTheClearColour) {
    load_shader("flat", {"solid"});
    load_shader("late", {"other"}, "1.0, 0.0, 0.0, 1.0");
    // The centre half of the target as a strip; the second layer draws a small triangle on top.
    TableGeometryProducer& quad =
        make_positions({-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    TableGeometryProducer& small = make_positions({-0.2f, -0.2f, 0.25f, 0.0f, 0.3f, 0.25f, 0.2f, -0.2f, 0.25f});
    RenderAtom& first = make_atom(make_template("t", "flat"), quad, 0, 2);
    first.primitive_kind = 4;
    RenderAtom& second = make_atom(make_template("u", "late"), small);
    device->resource_manager().back_buffer_texture().clear_colour[2] = 1.0f;
    device->resource_manager().back_buffer_texture().clear_colour[3] = 1.0f;
    layers[0].clear_flags = CLEAR_TARGET;

    device->begin_scene();
    device->submit_atom(first);
    device->submit_atom(second);
    device->render_layers();
    const std::vector<uint32_t> pixels = back_buffer_pixels();
    EXPECT_TRUE(shader_near_colour(pixel(pixels, 1, 1), blue));
    EXPECT_TRUE(shader_near_colour(pixel(pixels, 62, 46), blue));
    EXPECT_TRUE(shader_near_colour(pixel(pixels, 20, 16), green));
    EXPECT_TRUE(shader_near_colour(pixel(pixels, 44, 32), green));
    EXPECT_TRUE(shader_near_colour(pixel(pixels, 32, 24), red));
}

TEST_F(DrawnFrameTest, ADynamicIndexedAtomFromVertexSevenDrawsItsWrittenVertices) {
    load_shader("flat", {"solid"});
    // Vertices 0 to 6 lie outside the target; 7 to 9 cover its centre.
    std::vector<float> positions(3 * 7, 5.0f);
    for (float value : {-0.8f, -0.8f, 0.5f, 0.0f, 0.8f, 0.5f, 0.8f, -0.8f, 0.5f})
        positions.push_back(value);
    RenderAtom& atom = make_atom(make_template("t", "flat"), make_positions(positions, UPDATE_DYNAMIC), 7);
    atom.indices = &make_indices(10);
    atom.first_index = 7;
    atom.vertex_count = 3;
    layers[0].clear_flags = CLEAR_TARGET;

    device->begin_scene();
    device->submit_indexed_atom(atom);
    device->render_layers();
    const std::vector<uint32_t> pixels = back_buffer_pixels();
    EXPECT_TRUE(shader_near_colour(pixel(pixels, 32, 24), green));
    EXPECT_EQ(pixel(pixels, 1, 1) & 0xFFFFFFu, 0u) << "the clear colour stays outside";
}

} // namespace
