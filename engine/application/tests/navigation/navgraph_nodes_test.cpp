#include "nav_log_lines.h"

#include "navigation/navgraph.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/matrix4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace navgraph_nodes_test {

using kvl::Vector3;
using nav_test::count_lines;

std::string thrown_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "";
}

// What a graph says about its live nodes, by position (the tests keep
// positions distinct), independent of the indices.
using LinkSet = std::set<std::tuple<float, float, float, int>>;
struct NodeView {
    uint8_t type;
    LinkSet links;

    bool operator==(const NodeView& other) const { return type == other.type && links == other.links; }
};
using GraphView = std::map<std::tuple<float, float, float>, NodeView>;

std::tuple<float, float, float> key(const Vector3& p) { return {p.x, p.y, p.z}; }

GraphView view(const NavGraph& graph) {
    GraphView result;
    for (const NavNode& node : graph._nodes) {
        if (node.type == NAV_FREE)
            continue;
        NodeView& v = result[key(node.position)];
        v.type = node.type;
        for (uint32_t s = 0; s < node.link_count; ++s) {
            const Vector3& t = graph._nodes[node.links[s].target].position;
            v.links.insert({t.x, t.y, t.z, node.links[s].flags});
        }
    }
    return result;
}

// Every live node has exactly one map entry and one grid entry under its
// index, and there are no others.
void expect_indexes_aligned(const NavGraph& graph) {
    size_t live = 0;
    for (uint32_t i = 0; i < graph._nodes.size(); ++i) {
        if (graph._nodes[i].type == NAV_FREE)
            continue;
        ++live;
        const Vector3& p = graph._nodes[i].position;
        auto [first, last] = graph._node_map.equal_range(p);
        EXPECT_EQ(std::count_if(first, last, [i](const auto& e) { return e.second == i; }), 1) << i;
    }
    EXPECT_EQ(graph._node_map.size(), live);
    size_t grid_entries = 0;
    for (const Grid2D::Cell& cell : graph._lookup_grid.cells())
        for (const Grid2D::Entry& entry : cell.entries) {
            ++grid_entries;
            ASSERT_LT(entry.value, graph._nodes.size());
            EXPECT_EQ(graph._nodes[entry.value].position, entry.position);
            EXPECT_NE(graph._nodes[entry.value].type, NAV_FREE);
        }
    EXPECT_EQ(grid_entries, live);
}

TEST(NavGraphNodes, AddLinkOfOnePointTwice) {
    NavGraph graph;
    const Vector3 p{10, 20, 30};
    graph.add_link(p, p);
    // Both lookups ran before either node was made: two nodes, linked.
    ASSERT_EQ(graph._nodes.size(), 2u);
    EXPECT_EQ(graph._node_map.count(p), 2u);
    EXPECT_EQ(graph._nodes[0].type, NAV_MANUAL);
    EXPECT_EQ(graph._nodes[1].type, NAV_MANUAL);
    EXPECT_TRUE(graph._nodes[0].has_link(1));
    EXPECT_TRUE(graph._nodes[1].has_link(0));
    EXPECT_EQ(graph.find_node(p), graph._node_map.find(p)->second);

    NavGraph existing;
    const uint32_t s = existing.create_node(NAV_STATIC, p);
    existing.add_link(p, p);
    ASSERT_EQ(existing._nodes.size(), 1u);
    EXPECT_EQ(existing._nodes[s].type, NAV_STATIC);
    ASSERT_EQ(existing._nodes[s].link_count, 2);
    EXPECT_EQ(existing._nodes[s].links[0].target, s);
    EXPECT_EQ(existing._nodes[s].links[1].target, s);
}

TEST(NavGraphNodes, TwentyLinksWarnOnceAndKeepTheNewNode) {
    kvl::LogCapture log;
    NavGraph graph;
    const Vector3 hub{0, 0, 0};
    for (int i = 1; i <= 20; ++i)
        graph.add_link(hub, {static_cast<float>(i * 100), 0, 0});
    EXPECT_EQ(graph._nodes[0].link_count, 20);
    EXPECT_EQ(count_lines(log, "WRN", "link count"), 0);

    const Vector3 extra{0, 500, 0};
    graph.add_link(hub, extra);
    EXPECT_EQ(count_lines(log, "WRN", "[NavGraph] Cannot add link -- reached maximum node link count 20"), 1);
    const int32_t made = graph.find_node(extra);
    ASSERT_GE(made, 0);
    EXPECT_EQ(graph._nodes[made].type, NAV_MANUAL);
    EXPECT_EQ(graph._nodes[made].link_count, 0);
    EXPECT_EQ(graph._nodes[0].link_count, 20);
}

TEST(NavGraphNodes, RemoveLinkAndOneWayByPosition) {
    kvl::LogCapture log;
    NavGraph graph;
    const Vector3 a{0, 0, 0}, b{100, 0, 0}, c{200, 0, 0};
    graph.add_link(a, b);
    graph.add_link(b, c);
    graph.set_one_way(a, b);
    EXPECT_EQ(graph._nodes[0].find_link(1).flags, 0);
    EXPECT_EQ(graph._nodes[1].find_link(0).flags, NAV_LINK_ONE_WAY);
    graph.remove_link(b, c);
    EXPECT_FALSE(graph._nodes[1].has_link(2));
    EXPECT_FALSE(graph._nodes[2].has_link(1));
    EXPECT_EQ(graph._nodes.size(), 3u) << "the nodes stay";
    // A missing link reads as blocked.
    EXPECT_EQ(graph._nodes[2].find_link(1).flags, NAV_LINK_ONE_WAY);

    graph.remove_link(a, {5, 5, 5});
    graph.set_one_way({5, 5, 5}, a);
    EXPECT_EQ(count_lines(log, "ERR", "[NavGraph] Cannot remove link (0 ,0 ,0)->(5 ,5 ,5) -- link not found."), 1);
    EXPECT_EQ(count_lines(log, "ERR", "[NavGraph] Cannot set one way link (5 ,5 ,5)->(0 ,0 ,0) -- link not found."), 1);
    EXPECT_EQ(count_lines(log, "ERR", "-- link not found."), 2);
}

TEST(NavGraphNodes, RemoveNodeNeedsLocalModeWithAReferenceObject) {
    kvl::LogCapture log;
    NavGraph graph;
    const Vector3 p{1, 2, 3};
    graph.add_link(p, {4, 5, 6});
    auto object = std::make_unique<kvl::Object3D>();
    graph.set_reference_object(object.get());
    EXPECT_FALSE(graph.local_mode());
    EXPECT_EQ(thrown_text([&] { graph.remove_node(p); }),
              "navigation:401 local_mode() remove_node can only be called in local mode");
    graph._local_mode = true;
    graph.remove_node(p);
    EXPECT_EQ(graph._nodes[0].type, NAV_FREE);
    EXPECT_EQ(graph._nodes[1].link_count, 0);

    // The reference is weak: once the object is gone the graph is in world
    // space again, and removal is allowed.
    graph._local_mode = false;
    object.reset();
    EXPECT_EQ(graph.reference_object(), nullptr);
    EXPECT_TRUE(graph.local_mode());
    graph.remove_node({4, 5, 6});
    EXPECT_EQ(graph._nodes[1].type, NAV_FREE);
    graph.remove_node({7, 7, 7});
    EXPECT_EQ(count_lines(log, "ERR", "[NavGraph] Cannot remove node (7 ,7 ,7) -- node not found."), 1);
}

TEST(NavGraphNodes, RemovingAFreeSlotIsAnInternalFailure) {
    NavGraph graph;
    graph.create_node(NAV_STATIC, {1, 1, 1});
    graph.remove_node_at(0);
    EXPECT_EQ(thrown_text([&] { graph.remove_node_at(0); }), "navigation:1422 it != _node_map.end() ");
}

TEST(NavGraphNodes, ScriptPointsFollowTheReferenceObject) {
    NavGraph graph;
    kvl::Object3D object;
    kvl::Matrix4 world = kvl::Matrix4::identity();
    // A quarter turn about z, then 1000 along x: local (1, 0, 0) is world (1000, 1, 0).
    world.set_row(0, {0, 1, 0});
    world.set_row(1, {-1, 0, 0});
    world.set_row(3, {1000, 0, 0});
    object.set_world_transform(world);
    object.update_world_transform();
    graph.set_reference_object(&object);
    const Vector3 local{10, 20, 5};
    const Vector3 expected_world{1000 - 20, 10, 5};
    EXPECT_EQ(graph.script_point(local), expected_world);
    const Vector3 back = graph.graph_point(expected_world);
    EXPECT_NEAR(back.x, local.x, 1e-3);
    EXPECT_NEAR(back.y, local.y, 1e-3);
    EXPECT_NEAR(back.z, local.z, 1e-3);
    graph._local_mode = true;
    EXPECT_EQ(graph.graph_point(expected_world), expected_world);
    EXPECT_EQ(graph.local_to_world(local), expected_world) << "the conversions themselves stay";
}

TEST(NavGraphNodes, FreedIndicesAreReusedLastInFirstOut) {
    NavGraph graph;
    for (int i = 0; i < 4; ++i)
        graph.create_node(NAV_STATIC, {static_cast<float>(i), 0, 0});
    graph.remove_node_at(1);
    graph.remove_node_at(2);
    EXPECT_EQ(graph.create_node(NAV_MANUAL, {9, 9, 9}), 2u);
    EXPECT_EQ(graph.create_node(NAV_MANUAL, {8, 8, 8}), 1u);
    EXPECT_EQ(graph.create_node(NAV_MANUAL, {7, 7, 7}), 4u);
    EXPECT_EQ(graph._nodes[2].island, -1);
    expect_indexes_aligned(graph);
}

TEST(NavGraphNodes, CompressKeepsLinksMapAndGridAligned) {
    NavGraph graph;
    // A ring of 12 nodes, each linked to the next two; some links one-way.
    const int N = 12;
    std::vector<Vector3> p;
    for (int i = 0; i < N; ++i)
        p.push_back({static_cast<float>(i * 10), static_cast<float>(i % 3), 0});
    for (int i = 0; i < N; ++i) {
        graph.add_link(p[i], p[(i + 1) % N]);
        graph.add_link(p[i], p[(i + 2) % N]);
    }
    graph.set_one_way(p[3], p[4]);
    graph.set_one_way(p[10], p[0]);
    graph._nodes[7].set_link_flags(8, NAV_LINK_TEMPORARY);
    graph._disabled_links.push_back({7, 8, 5.0f});
    graph._jobs.push_back({});
    graph._local_mode = true;
    for (int i : {1, 5, 6, 11})
        graph.remove_node(p[i]);
    const GraphView before = view(graph);

    graph.compress();
    EXPECT_EQ(graph._nodes.size(), 8u);
    EXPECT_TRUE(graph._freelist.empty());
    for (const NavNode& node : graph._nodes)
        EXPECT_NE(node.type, NAV_FREE);
    EXPECT_EQ(view(graph), before);
    expect_indexes_aligned(graph);
    EXPECT_TRUE(graph._disabled_links.empty());
    EXPECT_TRUE(graph._jobs.empty());
    // The temporarily disabled link keeps its bit.
    const int32_t seven = graph.find_node(p[7]);
    ASSERT_GE(seven, 0);
    const NavNode& node = graph._nodes[seven];
    EXPECT_TRUE(std::any_of(node.links.begin(), node.links.begin() + node.link_count,
                            [](const NavLink& link) { return (link.flags & NAV_LINK_TEMPORARY) != 0; }));
}

TEST(NavGraphNodes, SwapCarriesHeapAreasAndFreeList) {
    NavGraph graph;
    // Two nodes in one grid cell, so the temporary value matters.
    for (int i = 0; i < 5; ++i)
        graph.create_node(NAV_STATIC, {static_cast<float>(i) * 0.1f, 0, 0});
    graph.link_nodes(0, 1);
    graph.link_nodes(1, 4);
    graph.remove_node_at(2);
    graph._disabled_links.push_back({1, 4, 2.0f});
    graph._areas.emplace(NavGraph::AreaKey{nullptr, 3}, NavGraph::DynamicArea{})->second.corners = {0, 1, 2, 4};
    const GraphView before = view(graph);

    graph.swap_nodes(1, 4);
    EXPECT_EQ(view(graph), before);
    expect_indexes_aligned(graph);
    EXPECT_EQ(graph._disabled_links[0].a, 4u);
    EXPECT_EQ(graph._disabled_links[0].b, 1u);
    EXPECT_EQ((graph._areas.find({nullptr, 3})->second.corners), (std::array<uint32_t, 4>{0, 4, 2, 1}));

    // A live node swapped with a free slot.
    graph.swap_nodes(2, 3);
    EXPECT_EQ(graph._freelist, (std::vector<uint32_t>{3}));
    EXPECT_EQ(graph._nodes[3].type, NAV_FREE);
    EXPECT_EQ(view(graph), before);
    expect_indexes_aligned(graph);
}

TEST(NavGraphNodes, ConnectedGroupNeedsFiveNodesOverOpenLinks) {
    const struct {
        const char* name;
        int chain;
        int one_way_at; // -1: none; else the link from i to i + 1 is open only from i + 1
        bool expected;
    } cases[] = {
        {"four", 4, -1, false},
        {"five", 5, -1, true},
        {"five, blocked from the start", 5, 1, false},
        {"five, blocked toward the start only", 5, -2, true},
    };
    for (const auto& c : cases) {
        NavGraph graph;
        for (int i = 0; i < c.chain; ++i)
            graph.create_node(NAV_STATIC, {static_cast<float>(i), 0, 0});
        for (int i = 0; i + 1 < c.chain; ++i)
            graph.link_nodes(i, i + 1);
        if (c.one_way_at >= 0)
            graph._nodes[c.one_way_at].set_link_flags(c.one_way_at + 1, NAV_LINK_ONE_WAY);
        if (c.one_way_at == -2)
            graph._nodes[2].set_link_flags(1, NAV_LINK_ONE_WAY);
        EXPECT_EQ(graph.has_connected_group(0), c.expected) << c.name;
    }
}

} // namespace navgraph_nodes_test
