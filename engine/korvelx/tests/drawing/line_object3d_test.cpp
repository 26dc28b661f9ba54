#include "korvelx/geometry/geodesic_sphere.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/render/render_state_freezer.h"

#include "failure_text.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kvl::LineObject3D;
using kvl::LineVertex;
using kvl::Vector3;

class LineObjectTest : public ::testing::Test {
protected:
    // Threaded rendering is the freezer's active flag.
    void threaded() { freezer = std::make_unique<kvl::RenderStateFreezer>(true); }

    // The frame's synchronisation: the static entry (flags 0) first, then
    // the dynamic entry with what was scheduled.
    void synchronise(LineObject3D& lines) {
        if (!lines.in_static_queue())
            freezer->add_to_static_queue(&lines, 0);
        freezer->freeze(true);
    }

    std::unique_ptr<kvl::RenderStateFreezer> freezer;
    static std::vector<uint32_t> colours(const std::vector<LineVertex>& vertices) {
        std::vector<uint32_t> out;
        for (const LineVertex& v : vertices)
            out.push_back(v.color);
        return out;
    }
};

TEST_F(LineObjectTest, LinesOfTwoThreadsReachTheRenderListFirstRegisteredFirst) {
    threaded();
    LineObject3D lines;
    // The first thread stays alive until the end, so that the third cannot
    // be given its id again.
    std::atomic<int> step{0};
    std::thread first([&] {
        lines.add_line({0, 0, 0}, {1, 0, 0}, 1);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
    });
    while (step.load() != 1)
        std::this_thread::yield();
    lines.add_line({0, 0, 0}, {0, 1, 0}, 2);
    std::thread([&] { lines.add_line({0, 0, 0}, {0, 0, 1}, 3); }).join();
    step = 2;
    first.join();
    EXPECT_TRUE(lines.render_list().empty()) << "nothing moves before the synchronisation";
    synchronise(lines);
    // Each thread has its own entry: the first thread, the main thread, the third.
    EXPECT_EQ(colours(lines.render_list()), (std::vector<uint32_t>{1, 1, 2, 2, 3, 3}));
}

TEST_F(LineObjectTest, ThreadedClearKeepsTheFramesLinesAndEmptiesAfterwards) {
    threaded();
    LineObject3D lines;
    lines.add_line({0, 0, 0}, {1, 0, 0}, 1);
    lines.clear();
    lines.add_line({0, 0, 0}, {1, 0, 0}, 2);
    synchronise(lines);
    EXPECT_EQ(colours(lines.render_list()), (std::vector<uint32_t>{1, 1, 2, 2}));
    EXPECT_TRUE(lines.thread_lines().front().vertices.empty());
    // Without a new clear the next frame's lines add up.
    lines.add_line({0, 0, 0}, {1, 0, 0}, 3);
    synchronise(lines);
    EXPECT_EQ(colours(lines.render_list()), (std::vector<uint32_t>{3, 3}));
}

TEST_F(LineObjectTest, ClearWithTransformKeepsTheTransform) {
    threaded();
    LineObject3D lines;
    lines.set_position({1, 2, 3});
    lines.update_world_transform();
    lines.clear();
    synchronise(lines);
    EXPECT_EQ(lines.shader_parameters().world().translation(), Vector3(1, 2, 3));
}

TEST_F(LineObjectTest, ImmediateClearEmptiesOnlyTheCallersList) {
    LineObject3D lines;
    lines.clear(); // a thread without an entry has nothing to clear
    lines.add_line({0, 0, 0}, {1, 0, 0}, 1);
    std::thread([&] { lines.add_line({0, 0, 0}, {1, 0, 0}, 2); }).join();
    lines.clear();
    // Without threaded rendering the rendering thread draws its own list.
    EXPECT_TRUE(lines.drawn_vertices().empty());
    const std::vector<LineObject3D::ThreadLines> entries = lines.thread_lines();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(colours(entries[1].vertices), (std::vector<uint32_t>{2, 2}));
}

TEST_F(LineObjectTest, ProducerHandsOverSixteenByteVertices) {
    LineObject3D lines;
    lines.add_line({1, 2, 3}, {4, 5, 6}, 0xFF00FF00u);
    lines.add_line({7, 8, 9}, {10, 11, 12}, 0xFF0000FFu);
    kvl_test::RecordingRenderDevice device;
    lines.render(device); // chooses the list the producer serves
    kvl::ChannelList channels;
    uint32_t count = 0;
    lines.producer().describe(channels, count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(kvl::vertex_size(channels), 16u);
    EXPECT_EQ(lines.producer().update_kind(), kvl::UPDATE_DYNAMIC);
    LineVertex out[2]{};
    lines.producer().produce(out, 1, 2);
    EXPECT_EQ(out[0].x, 4.0f);
    EXPECT_EQ(out[1].x, 7.0f);
    EXPECT_EQ(out[1].color, 0xFF0000FFu);
}

TEST_F(LineObjectTest, ShaderParametersFollowTheScreenSpaceFlag) {
    LineObject3D lines;
    kvl::RasterizerSP* r = lines.shader_parameters().rasterizer_source();
    ASSERT_EQ(r, static_cast<kvl::RasterizerSP*>(&lines.shader_parameters()));
    EXPECT_EQ((std::array<uint32_t, 7>{r->cull_mode(), r->fill_mode(), r->depth_mode(), r->source_blend(),
                                       r->destination_blend(), r->texture_wrap(0), r->blend_operation()}),
              (std::array<uint32_t, 7>{0, 2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(lines.shader_parameters()._flag_a, 0);
    EXPECT_EQ(lines.shader_parameters()._flag_b, 15);
    EXPECT_EQ(lines.shader_parameters()._level, 1.0f);
    lines.shader_parameters().remove_depth_test();
    EXPECT_EQ(r->depth_mode(), 0u);
    kvl::Matrix4 camera = kvl::Matrix4::identity();
    camera.m[3][0] = 5;
    EXPECT_EQ(&lines.shader_parameters().view(camera), &camera);
    EXPECT_EQ(&lines.shader_parameters().projection(camera), &camera);
    lines.set_screen_space(true);
    EXPECT_EQ(&lines.shader_parameters().view(camera), &kvl::Matrix4::identity());
    const kvl::Matrix4& flat = lines.shader_parameters().projection(camera);
    EXPECT_EQ(flat.m[2][2], 0.0f);
    EXPECT_EQ(flat.m[1][1], 1.0f);
    EXPECT_EQ(flat.m[3][3], 1.0f);
}

// clear racing another thread's first line: the entry vector grows under
// the lock (run under the tsan preset).
TEST_F(LineObjectTest, ClearRacesNewThreadsFirstLine) {
    LineObject3D lines;
    lines.add_line({0, 0, 0}, {1, 0, 0}, 1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            lines.add_line({0, 0, 0}, {1, 0, 0}, static_cast<uint32_t>(10 + t));
        });
    go = true;
    for (int i = 0; i < 200; ++i) {
        lines.add_line({0, 0, 0}, {1, 0, 0}, 1);
        lines.clear();
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<LineObject3D::ThreadLines> entries = lines.thread_lines();
    ASSERT_EQ(entries.size(), 5u);
    size_t vertices = 0;
    for (const LineObject3D::ThreadLines& entry : entries)
        vertices += entry.vertices.size();
    EXPECT_EQ(vertices, 8u) << "the main thread's own lines were cleared last";
}

TEST(GeodesicSphere, OneLevelGivesThirtyTwoTrianglesOverThirtyVertices) {
    const kvl::geodesic::Mesh mesh = kvl::geodesic::sphere(1);
    EXPECT_EQ(mesh.triangles.size(), 32u);
    EXPECT_EQ(mesh.vertices.size(), 30u);
    for (const Vector3& v : mesh.vertices)
        EXPECT_NEAR(v.length(), 1.0f, 1e-5f);
    // Twelve octahedron edges, each split in two, plus three inner edges per face.
    EXPECT_EQ(kvl::geodesic::edges_of(mesh).size(), 24u + 24u);
    EXPECT_EQ(kvl::geodesic::edges_of(kvl::geodesic::sphere(0)).size(), 12u);
    EXPECT_NE(kvl_test::failure_of([] { kvl::geodesic::sphere(6); }).find("Not more than 5 subdivisions."),
              std::string::npos);
}

TEST(GeodesicSphere, EdgeEndsMergeWithinATenth) {
    struct Case {
        Vector3 from, to;
        size_t edges;
    };
    const Case cases[] = {
        {{0.05f, 0, 0}, {1, 0, 0}, 1},  // 0.05 apart: the same edge
        {{1, 0.05f, 0}, {0, 0, 0}, 1},  // swapped ends match too
        {{0.15f, 0, 0}, {1, 0, 0}, 2},  // 0.15 apart: another edge
        {{0, 0, -0.15f}, {1, 0, 0}, 2}, // below -0.1 as well
    };
    for (const Case& c : cases) {
        std::vector<kvl::geodesic::Edge> edges;
        kvl::geodesic::append_unique_edge(edges, {0, 0, 0}, {1, 0, 0});
        kvl::geodesic::append_unique_edge(edges, c.from, c.to);
        EXPECT_EQ(edges.size(), c.edges) << c.from.x << " " << c.from.y << " " << c.from.z;
    }
}

TEST(GeodesicSphere, DrawnAsLinesAroundTheCentre) {
    LineObject3D lines;
    lines.add_tesselated_sphere({10, 0, 0}, 2.0f, 7, 0);
    const std::vector<LineVertex> drawn = lines.drawn_vertices();
    // Every edge of the eight faces, shared edges twice.
    ASSERT_EQ(drawn.size(), 2u * 24u);
    for (const LineVertex& v : drawn)
        EXPECT_NEAR(Vector3(v.x - 10, v.y, v.z).length(), 2.0f, 1e-5f);
}

} // namespace
