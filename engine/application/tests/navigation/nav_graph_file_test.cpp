// Navigation graph files through the virtual file system on a real folder:
// the engine's own files read back equal, older versions written here by
// hand, and damaged files refused with the graph left as it was.
#include "../../../korvelx/tests/files/temp_folder.h"

#include "navigation/navgraph.h"
#include "physics/physicssettings.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace nav_graph_file_test {

using kvl::Vector3;

// Little-endian pieces of a hand-written file.
struct Bytes {
    std::string data;
    Bytes& u8(uint8_t v) {
        data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    Bytes& text(const std::string& t) {
        data += t;
        data.push_back('\0');
        return *this;
    }
};

// What may be damaged in a hand-written file.
struct Damage {
    uint32_t version = 3;
    uint8_t first_type = NAV_MANUAL;
    uint8_t first_link_count = 1;
    uint32_t first_target = 1;
    uint32_t cell_count = 1;
};

// Two nodes: 0 (MANUAL, at the origin) linked to 1 (STATIC, at x = 100),
// the link one-way from 1, and the settings of the version.
std::string hand_file(const Damage& damage) {
    Bytes b;
    b.u32(damage.version).u32(2);
    b.u8(damage.first_type).u8(damage.first_link_count).vec(0, 0, 0);
    for (uint8_t i = 0; i < damage.first_link_count; ++i)
        b.u32(damage.first_target).u8(0);
    b.u8(NAV_STATIC).u8(1).vec(100, 0, 0).u32(0).u8(NAV_LINK_ONE_WAY);
    b.u32(2).vec(0, 0, 0).u32(0).vec(100, 0, 0).u32(1);
    // The lookup grid: one cell holding both.
    b.u32(1).vec(-10, -10, 0).vec(110, 10, 0).u32(1).u32(1).u32(damage.cell_count);
    b.u32(2).vec(0, 0, 0).u32(0).vec(100, 0, 0).u32(1);
    b.vec(0, 0, 0).vec(100, 0, 0);
    b.u32(0x0000FFFF).u32(0);
    if (damage.version >= 2)
        b.u32(0xFF).u32(0);
    if (damage.version <= 2)
        b.u32(5).u32(2);
    else
        b.text("body");
    b.f32(11).f32(12).f32(1300).f32(0.5f);
    if (damage.version == 1)
        b.vec(0, 0, 35);
    else
        b.f32(40).f32(190).u32(7);
    b.f32(20).f32(31).f32(101).f32(21);
    return b.data;
}

// The graph by position, independent of the indices (positions are distinct).
using LinkSet = std::set<std::tuple<float, float, float, int>>;
using GraphView = std::map<std::tuple<float, float, float>, std::pair<int, LinkSet>>;

GraphView view(const NavGraph& graph) {
    GraphView result;
    for (const NavNode& node : graph._nodes) {
        if (node.type == NAV_FREE)
            continue;
        auto& v = result[{node.position.x, node.position.y, node.position.z}];
        v.first = node.type;
        for (uint32_t s = 0; s < node.link_count; ++s) {
            const Vector3& t = graph._nodes[node.links[s].target].position;
            v.second.insert({t.x, t.y, t.z, node.links[s].flags});
        }
    }
    return result;
}

// Every stored part of the graph, indices included.
struct Stored {
    std::vector<std::tuple<int, float, float, float, std::vector<std::pair<uint32_t, int>>>> nodes;
    std::vector<std::tuple<float, float, float, uint32_t>> map;
    std::vector<Grid2D::Cell> cells;
    std::vector<float> numbers;
    std::vector<std::string> masks;
    int32_t ray_count;
    bool operator==(const Stored&) const = default;
};

Stored stored(const NavGraph& g) {
    Stored s;
    for (const NavNode& n : g._nodes) {
        std::vector<std::pair<uint32_t, int>> links;
        for (uint32_t i = 0; i < n.link_count; ++i)
            links.emplace_back(n.links[i].target, n.links[i].flags);
        s.nodes.emplace_back(n.type, n.position.x, n.position.y, n.position.z, links);
    }
    for (const auto& [p, i] : g._node_map)
        s.map.emplace_back(p.x, p.y, p.z, i);
    s.cells = g._lookup_grid.cells();
    const Grid2D& grid = g._lookup_grid;
    s.numbers = {grid.min().x, grid.min().y, grid.max().x, grid.max().y, float(grid.count_x()), float(grid.count_y()),
                 g._bounds_min.x, g._bounds_min.y, g._bounds_min.z, g._bounds_max.x, g._bounds_max.y,
                 g._bounds_max.z, g._slam_up, g._slam_down, g._autolink_distance, g._autolink_max_cos,
                 g._ray_height_low, g._ray_height_high, g._sphere_cast_radius, g._walk_max_up, g._walk_max_drop,
                 g._walk_step};
    s.masks = {g._slot_mask.slot_list(), g._slam_slot_mask.slot_list(), std::to_string(g._ray_include),
               std::to_string(g._ray_exclude)};
    s.ray_count = g._ray_count;
    return s;
}

class NavGraphFile : public ::testing::Test {
protected:
    NavGraphFile() : files(std::make_unique<kvl::DiskFileSystem>(folder.path())) {}

    void load(NavGraph& graph, const std::string& name, const Vector3& offset = {0, 0, 0}) {
        kvl::Archive archive = files.open(name, "r", "", 0);
        graph.load(archive, offset);
    }
    std::string refusal(NavGraph& graph, const std::string& name) {
        try {
            load(graph, name);
        } catch (const kvl::ErrorWithCStack& error) {
            return error.what();
        }
        return "";
    }

    // Six manual nodes in a ring with two spokes, some flags, settings set.
    void build(NavGraph& graph) {
        for (int i = 0; i < 6; ++i)
            graph.create_node(NAV_MANUAL, {i * 100.0f, (i % 2) * 50.0f, i * 3.0f});
        for (uint32_t i = 0; i < 6; ++i)
            graph.link_nodes(i, (i + 1) % 6);
        graph.link_nodes(0, 3);
        graph._nodes[2].set_link_flags(3, NAV_LINK_ONE_WAY);
        graph._nodes[4].set_link_flags(5, NAV_LINK_TEMPORARY);
        graph._nodes[5].set_link_flags(4, NAV_LINK_TEMPORARY);
        graph._slam_up = 15;
        graph._walk_step = 17;
        graph._ray_count = 3;
        graph._slot_mask = SlotMask::from_words(0xF0, 1);
    }

    PhysicsSettings settings;
    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem files;
};

TEST_F(NavGraphFile, SaveThenLoadGivesTheSameGraph) {
    NavGraph graph;
    build(graph);
    graph.save_file(files, "level.nav");
    NavGraph loaded;
    load(loaded, "level.nav");
    EXPECT_EQ(stored(loaded), stored(graph));
    EXPECT_EQ(loaded._nodes[5].find_link(4).flags, NAV_LINK_TEMPORARY);
    for (const NavNode& node : loaded._nodes)
        EXPECT_EQ(node.island, -1);
}

TEST_F(NavGraphFile, RemovalsAreCompactedBeforeTheSave) {
    NavGraph graph;
    build(graph);
    graph.remove_node_at(1);
    const GraphView before = view(graph);
    graph.save_file(files, "level.nav");
    NavGraph loaded;
    load(loaded, "level.nav");
    EXPECT_EQ(loaded._nodes.size(), 5u);
    EXPECT_TRUE(loaded._freelist.empty());
    EXPECT_EQ(view(loaded), before);
}

TEST_F(NavGraphFile, DynamicNodesAreDroppedOnLoad) {
    NavGraph graph;
    build(graph);
    const uint32_t dynamic = graph.create_node(NAV_DYNAMIC, {250, 80, 0});
    graph.link_nodes(dynamic, 2);
    graph._nodes[0].set_link_flags(1, NAV_LINK_AREA | NAV_LINK_ONE_WAY);
    graph.save_file(files, "level.nav");
    NavGraph loaded;
    load(loaded, "level.nav");
    EXPECT_EQ(loaded._nodes[dynamic].type, NAV_FREE);
    EXPECT_EQ(loaded._freelist, std::vector<uint32_t>{dynamic});
    EXPECT_FALSE(loaded._nodes[2].has_link(dynamic));
    EXPECT_EQ(loaded.find_node({250, 80, 0}), -1);
    // The area bit is cleared; the others stay.
    EXPECT_EQ(loaded._nodes[0].find_link(1).flags, NAV_LINK_ONE_WAY);
}

TEST_F(NavGraphFile, OffsetMovesTheWholeGraph) {
    NavGraph graph;
    build(graph);
    graph.save_file(files, "level.nav");
    NavGraph loaded;
    load(loaded, "level.nav", {1000, 0, 0});
    EXPECT_EQ(loaded.find_node({1200, 0, 6}), 2);
    EXPECT_FLOAT_EQ(loaded._bounds_min.x, 1000.0f);
    EXPECT_FLOAT_EQ(loaded._lookup_grid.min().x, graph._lookup_grid.min().x + 1000.0f);
    // The node is found and removed through index and grid alike.
    loaded.remove_node_at(2);
    EXPECT_EQ(loaded.find_node({1200, 0, 6}), -1);
}

TEST_F(NavGraphFile, OlderVersionsLoad) {
    for (const uint32_t version : {1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        folder.write("old.nav", hand_file(Damage{.version = version}));
        NavGraph loaded;
        loaded._ray_height_high = 222;
        loaded._ray_count = 9;
        loaded._slam_slot_mask = SlotMask::from_words(3, 0);
        load(loaded, "old.nav");
        ASSERT_EQ(loaded._nodes.size(), 2u);
        EXPECT_EQ(loaded._nodes[1].type, NAV_STATIC);
        EXPECT_EQ(loaded._nodes[1].find_link(0).flags, NAV_LINK_ONE_WAY);
        EXPECT_EQ(loaded.find_node({100, 0, 0}), 1);
        EXPECT_TRUE(loaded._slot_mask == SlotMask::from_words(0xFFFF, 0));
        EXPECT_FLOAT_EQ(loaded._autolink_distance, 1300.0f);
        EXPECT_FLOAT_EQ(loaded._walk_step, 21.0f);
        if (version == 1) {
            EXPECT_FLOAT_EQ(loaded._ray_height_low, 35.0f);
            EXPECT_FLOAT_EQ(loaded._ray_height_high, 222.0f);
            EXPECT_EQ(loaded._ray_count, 9);
            EXPECT_TRUE(loaded._slam_slot_mask == SlotMask::from_words(3, 0));
        } else {
            EXPECT_FLOAT_EQ(loaded._ray_height_low, 40.0f);
            EXPECT_FLOAT_EQ(loaded._ray_height_high, 190.0f);
            EXPECT_EQ(loaded._ray_count, 7);
            EXPECT_TRUE(loaded._slam_slot_mask == SlotMask::from_words(0xFF, 0));
        }
        if (version <= 2) {
            EXPECT_EQ(loaded._ray_include, 5u);
            EXPECT_EQ(loaded._ray_exclude, 2u);
        } else {
            EXPECT_EQ(settings.ray_type_text(loaded._ray_include, loaded._ray_exclude), "body");
        }
    }
}

TEST_F(NavGraphFile, UnbuiltOrUncompressedGraphIsNotSaved) {
    NavGraph graph;
    build(graph);
    graph.add_static({900, 900, 0});
    try {
        graph.save_file(files, "level.nav");
        ADD_FAILURE() << "saved";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("navigation:104"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("[NavGraph] Navgraph not built before save"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "level.nav"));
}

TEST_F(NavGraphFile, DamagedFilesAreRefusedAndTheGraphKept) {
    const std::string sound = hand_file(Damage{});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", sound.substr(0, sound.size() - 3)},
        {"21 links", hand_file(Damage{.first_link_count = 21})},
        {"type 5", hand_file(Damage{.first_type = 5})},
        {"target past the nodes", hand_file(Damage{.first_target = 2})},
        {"version 4", hand_file(Damage{.version = 4})},
        {"cell count", hand_file(Damage{.cell_count = 2})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        folder.write("bad.nav", bytes);
        NavGraph graph;
        build(graph);
        const Stored before = stored(graph);
        const std::string text = refusal(graph, "bad.nav");
        EXPECT_NE(text.find("File bad.nav is damaged: "), std::string::npos) << text;
        EXPECT_EQ(stored(graph), before);
    }
    folder.write("bad.nav", hand_file(Damage{.version = 4}));
    NavGraph graph;
    EXPECT_NE(refusal(graph, "bad.nav").find("[NavGraph] Cannot read save file -- version error."), std::string::npos);
    folder.write("good.nav", sound);
    load(graph, "good.nav");
    EXPECT_EQ(graph._nodes.size(), 2u);
}

} // namespace nav_graph_file_test
