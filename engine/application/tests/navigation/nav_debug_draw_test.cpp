// Debug drawing of navigation graphs into a real line object, read back
// segment by segment.
#include "navigation/navgraph.h"

#include "korvelx/drawing/line_object3d.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace nav_debug_draw_test {

using kvl::Vector3;

struct Segment {
    Vector3 a, b;
    uint32_t colour;
};

std::vector<Segment> segments(kvl::LineObject3D& lines) {
    std::vector<Segment> result;
    for (const auto& thread : lines.thread_lines())
        for (size_t i = 0; i + 1 < thread.vertices.size(); i += 2) {
            const kvl::LineVertex& a = thread.vertices[i];
            const kvl::LineVertex& b = thread.vertices[i + 1];
            result.push_back({{a.x, a.y, a.z}, {b.x, b.y, b.z}, a.color});
        }
    return result;
}

// The segments longer than a marker's edge: the links.
std::vector<Segment> links(kvl::LineObject3D& lines) {
    std::vector<Segment> result;
    for (const Segment& s : segments(lines))
        if ((s.b - s.a).length() > 41.0f)
            result.push_back(s);
    return result;
}

std::map<uint32_t, int> colours(const std::vector<Segment>& list) {
    std::map<uint32_t, int> result;
    for (const Segment& s : list)
        ++result[s.colour];
    return result;
}

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t HALF_WHITE = 0x7F7F7F7Fu;
constexpr uint32_t BLACK = 0xFF000000u;

// Five manual nodes along x, 100 apart, linked in turn.
void chain(NavGraph& graph, float y = 0.0f) {
    const uint32_t first = static_cast<uint32_t>(graph._nodes.size());
    for (int i = 0; i < 5; ++i)
        graph.create_node(NAV_MANUAL, {i * 100.0f, y, 0.0f});
    for (uint32_t i = 1; i < 5; ++i)
        graph.link_nodes(first + i - 1, first + i);
}

TEST(NavDebugDraw, LinksOnceWithTheirColoursAndMarkers) {
    NavGraph graph;
    chain(graph);
    graph._nodes[1].set_link_flags(2, NAV_LINK_ONE_WAY);
    graph._nodes[3].set_link_flags(4, NAV_LINK_TEMPORARY);
    graph._nodes[4].set_link_flags(3, NAV_LINK_TEMPORARY);
    kvl::LineObject3D lines;
    graph.debug_draw(lines, {0, 0, 0}, NAV_MANUAL, WHITE, false);
    const std::vector<Segment> drawn = links(lines);
    // Four links, each once: open ones white, the one-way one half, the
    // one closed both ways black.
    EXPECT_EQ(colours(drawn), (std::map<uint32_t, int>{{WHITE, 2}, {HALF_WHITE, 1}, {BLACK, 1}}));
    for (const Segment& s : drawn) {
        EXPECT_FLOAT_EQ(s.a.z, graph._ray_height_low);
        EXPECT_FLOAT_EQ((s.b - s.a).length(), 100.0f);
    }
    // The closed links leave no node a group of five: all five markers (six
    // edges each) at half intensity.
    EXPECT_EQ(colours(segments(lines)), (std::map<uint32_t, int>{{WHITE, 2}, {HALF_WHITE, 31}, {BLACK, 1}}));
}

TEST(NavDebugDraw, OnlyTheTypeAskedForAndNodesNearTheCamera) {
    NavGraph graph;
    chain(graph);
    graph.create_node(NAV_STATIC, {0, 9000, 0});
    kvl::LineObject3D lines;
    graph.debug_draw(lines, {0, 9000, 0}, NAV_MANUAL, WHITE, false);
    EXPECT_TRUE(segments(lines).empty());
    graph.debug_draw(lines, {0, 9000, 0}, NAV_STATIC, 0xFFFF0000u, false);
    // A lone node: its marker at half intensity.
    EXPECT_EQ(colours(segments(lines)), (std::map<uint32_t, int>{{0x7F7F0000u, 6}}));
}

TEST(NavDebugDraw, IslandColoursAreSharedAcrossGraphs) {
    NavGraph first, second;
    chain(first);
    chain(second, 500.0f);
    for (NavNode& node : first._nodes)
        node.island = 41;
    for (NavNode& node : second._nodes)
        node.island = 41;
    kvl::LineObject3D a, b;
    first.debug_draw(a, {0, 0, 0}, NAV_MANUAL, WHITE, true);
    second.debug_draw(b, {0, 0, 0}, NAV_MANUAL, WHITE, true);
    // Open chains of five: markers and links all in the island's full colour.
    const std::map<uint32_t, int> in_a = colours(segments(a));
    ASSERT_EQ(in_a.size(), 1u);
    EXPECT_EQ(in_a.begin()->second, 5 * 6 + 4);
    EXPECT_EQ(colours(segments(b)), in_a);
    EXPECT_EQ(in_a.begin()->first, NavGraph::island_colour(41));
    // The next new island takes the next colour of the seven.
    EXPECT_NE(NavGraph::island_colour(42), NavGraph::island_colour(41));
}

TEST(NavDebugDraw, PathLinesAreRedAndLifted) {
    kvl::LineObject3D lines;
    NavGraph::debug_draw_path(lines, {{1, 2, 3}}, 1, 2);
    EXPECT_TRUE(segments(lines).empty());
    const std::vector<Vector3> path{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    NavGraph::debug_draw_path(lines, path, 1, 4);
    const std::vector<Segment> drawn = segments(lines);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(drawn[1].a.x, 100.0f);
    EXPECT_FLOAT_EQ(drawn[1].b.y, 100.0f);
    EXPECT_FLOAT_EQ(drawn[1].b.z, 100.0f);
}

} // namespace nav_debug_draw_test
