// The generator's square: one oversize triangle whose coordinate sets sample
// texel centres of the chosen rectangle, shifted by taps, rebuilt whenever
// what it is computed from changes.
#include "texgen/filter_definition.h"
#include "texgen/square_geometry.h"

#include "korvelx/materials/material.h"
#include "korvelx/render/render_target.h"
#include "korvelx/utility/error.h"

#include "../../../korvelx/tests/support/recording_render_device.h"

#include <gtest/gtest.h>

#include <array>

namespace {
namespace texgen_square_test {

using Vertices = std::array<float, 33>;

struct SizedTarget : kvl::SimpleRenderTarget {
    SizedTarget(uint32_t width, uint32_t height) {
        kvl::ImageFormat format;
        format.width = width;
        format.height = height;
        format.pixel_format = kvl::A8R8G8B8;
        format.pitch = width * 4;
        set_description(format);
    }
};

Vertices filled(const tg::SquareGeometry& geometry) {
    Vertices vertices{};
    geometry.fill(vertices.data());
    return vertices;
}

// Set s of vertex v.
std::pair<float, float> uv(const Vertices& vertices, int v, int s) {
    return {vertices[size_t(v * 11 + 3 + s * 2)], vertices[size_t(v * 11 + 4 + s * 2)]};
}

TEST(SquareGeometry, TheTriangleAndItsLayout) {
    tg::SquareGeometry geometry;
    kvl::ChannelList channels;
    uint32_t count = 0;
    geometry.producer().describe(channels, count);
    EXPECT_EQ(count, 3u);
    const kvl::ChannelList expected = {{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0},
                                       {kvl::CT_FLOAT2, 8},                {kvl::CT_FLOAT2, 9},
                                       {kvl::CT_FLOAT2, kvl::CK_UV3}};
    EXPECT_EQ(channels, expected);
    // No source: positions only, 44 bytes a vertex.
    float produced[34];
    produced[33] = 7.0f;
    geometry.producer().produce(produced, 0, 3);
    const float positions[3][3] = {{-1, -3, 0}, {3, 1, 0}, {-1, 1, 0}};
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(produced[v * 11 + c], positions[v][c]);
    EXPECT_EQ(produced[33], 7.0f) << "three vertices of eleven floats";
    EXPECT_EQ(geometry.geometry_data().primitive_kind, uint32_t(kvl::TRIANGLE_STRIP));
    EXPECT_EQ(geometry.geometry_data().primitive_count, 1u);
}

TEST(SquareGeometry, CoordinatesSampleTexelCentresOfTheRectangle) {
    SizedTarget wide(256, 128), odd(255, 10), source(4, 4);
    tg::SquareGeometry geometry;
    geometry.destination = &wide;
    geometry.set_source(0, 0, &source);
    geometry.set_source(0, 1, &source);
    Vertices v = filled(geometry);
    for (int set : {0, 1}) {
        EXPECT_EQ(uv(v, 2, set), std::make_pair(0.5f / 256, 0.5f / 128)) << set;
        EXPECT_EQ(uv(v, 0, set), std::make_pair(0.5f / 256, 256.5f / 128)) << set;
        EXPECT_EQ(uv(v, 1, set), std::make_pair(512.5f / 256, 0.5f / 128)) << set;
    }
    EXPECT_EQ(uv(v, 1, 2), std::make_pair(0.0f, 0.0f)) << "a set no source names";

    // The right half of 255 texels: left 127, right 254.
    geometry.destination = &odd;
    geometry.set_source_rectangle({0.5f, 0.0f, 0.5f, 1.0f});
    v = filled(geometry);
    EXPECT_EQ(uv(v, 2, 0).first, 127.5f / 255);
    EXPECT_EQ(uv(v, 1, 0).first, (2.0f * 254 - 127 + 0.5f) / 255);

    // A destination without texels gives no coordinates.
    SizedTarget empty(0, 8);
    geometry.destination = &empty;
    v = filled(geometry);
    EXPECT_EQ(uv(v, 1, 0), std::make_pair(0.0f, 0.0f));

    // Taps shift their own set by whole texels.
    geometry.destination = &wide;
    geometry.set_source_rectangle({0, 0, 1, 1});
    tg::FilterDefinition taps;
    taps.samples = {{-1, 0, 0.25f}, {1, 0, 0.25f}, {0, 1, 0.25f}};
    geometry.set_taps(&taps);
    v = filled(geometry);
    EXPECT_EQ(uv(v, 2, 0), std::make_pair(0.5f / 256 - 1.0f / 256, 0.5f / 128));
    EXPECT_EQ(uv(v, 2, 1), std::make_pair(0.5f / 256 + 1.0f / 256, 0.5f / 128));
}

TEST(SquareGeometry, SourcesKeepTheSetsOfTheirLastTexture) {
    SizedTarget a(2, 2), b(2, 2), material_texture(2, 2);
    kvl::Material material;
    material.set_texture_in(1, &material_texture);
    tg::SquareGeometry geometry;
    geometry.set_material(&material);
    geometry.set_source(0, 0, &a);
    geometry.set_source(0, 1, &a);
    geometry.set_source(0, 2, &b);
    EXPECT_EQ(geometry.sources().at(0).texture, &b);
    EXPECT_EQ(geometry.sources().at(0).sets, std::vector<uint32_t>{2});
    // Null for a channel without a source: the material answers it.
    geometry.set_source(1, 0, nullptr);
    EXPECT_EQ(geometry.sources().count(1), 0u);
    EXPECT_EQ(geometry.texture(1), &material_texture);
    EXPECT_EQ(geometry.texture(0), &b);
    EXPECT_EQ(geometry.texture(9), nullptr);
    // Null for a bound channel empties its sets; the texture stays.
    geometry.set_source(0, 3, nullptr);
    EXPECT_TRUE(geometry.sources().at(0).sets.empty());
    EXPECT_EQ(geometry.texture(0), &b);
}

TEST(SquareGeometry, ASourceWithoutADestinationFailsTheFill) {
    SizedTarget source(2, 2);
    tg::SquareGeometry geometry;
    geometry.set_source(0, 0, &source);
    float vertices[33];
    try {
        geometry.producer().produce(vertices, 0, 3);
        ADD_FAILURE() << "filled";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "squaregeometry:65 owner->_destination SquareGeometry must have a "
                                             "destination in order to calculate correct uv coords!");
    }
}

TEST(SquareGeometry, TheViewportRaisesTheVersionOnceAndTheWholeTargetIsPutBack) {
    kvl_test::RecordingRenderDevice device;
    tg::SquareGeometry geometry;
    const uint32_t start = geometry.producer().version();
    geometry.render(device);
    EXPECT_EQ(geometry.producer().version(), start) << "the viewport is the rectangle";
    device.viewport_rectangle = {0.0f, 0.0f, 0.5f, 0.5f};
    geometry.render(device);
    geometry.render(device);
    EXPECT_EQ(geometry.producer().version(), start + 1);
    EXPECT_EQ(geometry.source_rectangle().width, 0.5f);
    EXPECT_EQ(device.submissions.size(), 3u);
    EXPECT_TRUE(device.viewport_changes.empty()) << "drawn in the current viewport";

    geometry.dst_respect_viewport = false;
    geometry.src_respect_viewport = false;
    geometry.render(device);
    ASSERT_EQ(device.viewport_changes.size(), 2u);
    EXPECT_EQ(device.viewport_changes[0].rectangle.width, 1.0f);
    EXPECT_EQ(device.viewport_changes[0].atoms_before, 3u) << "set before the draw";
    EXPECT_EQ(device.viewport_rectangle.width, 0.5f) << "and put back after it";

    geometry.set_visibility(false);
    geometry.render(device);
    EXPECT_EQ(device.submissions.size(), 4u) << "hidden: nothing";
}

} // namespace texgen_square_test
} // namespace
