// The navigation graph file: little-endian fields one after another, version
// 3 written, versions 1 to 3 read.
#include "navigation/navgraph.h"

#include "physics/physicssettings.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/whole_file.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace nav_graph_file {

using kvl::Archive;
using kvl::Vector3;

constexpr uint32_t VERSION = 3;

template <class T>
void put(Archive& archive, const T& value) {
    archive.checked_write(&value, sizeof(T));
}

template <class T>
T get(Archive& archive) {
    T value{};
    archive.checked_read(&value, sizeof(T));
    return value;
}

void put_vector(Archive& archive, const Vector3& v) {
    put(archive, v.x);
    put(archive, v.y);
    put(archive, v.z);
}

[[noreturn]] void refuse(int line, const char* expression, const std::string& message) {
    kvl::throw_check_failure("navigation", line, expression, message);
}

// Every number a file gives is finite.
float get_finite(Archive& archive) {
    const float value = get<float>(archive);
    if (!std::isfinite(value))
        refuse(__LINE__, "isfinite(value)", "[NavGraph] Cannot read save file -- number not finite.");
    return value;
}

Vector3 get_vector(Archive& archive) {
    Vector3 v;
    v.x = get_finite(archive);
    v.y = get_finite(archive);
    v.z = get_finite(archive);
    return v;
}

// The lookup grid must name every node once, at its position, over a box
// of some size.
void check_grid(const Grid2D& grid, const std::vector<NavNode>& nodes) {
    const Vector3& low = grid.min();
    const Vector3& high = grid.max();
    const bool box = std::isfinite(low.x) && std::isfinite(low.y) && std::isfinite(low.z) && std::isfinite(high.x) &&
                     std::isfinite(high.y) && std::isfinite(high.z) && low.x < high.x && low.y < high.y;
    if (!box)
        refuse(__LINE__, "grid box finite and not empty", "[NavGraph] Cannot read save file -- lookup grid.");
    std::vector<bool> seen(nodes.size(), false);
    size_t count = 0;
    for (const Grid2D::Cell& cell : grid.cells())
        for (const Grid2D::Entry& entry : cell.entries) {
            if (entry.value >= nodes.size() || seen[entry.value] || !(nodes[entry.value].position == entry.position))
                refuse(__LINE__, "entry names its node once", "[NavGraph] Cannot read save file -- lookup grid.");
            seen[entry.value] = true;
            ++count;
        }
    if (count != nodes.size())
        refuse(__LINE__, "entries == node_count", "[NavGraph] Cannot read save file -- lookup grid.");
}

} // namespace nav_graph_file

void NavGraph::save(kvl::Archive& archive) {
    using namespace nav_graph_file;
    compress();
    // Every refusal comes before the first byte, so that no partial file is left.
    for (const NavNode& node : _nodes)
        if (node.type == NAV_FREE)
            refuse(1503, "type != FREE", "[Navgraph] Graph not compressed for saving");
    if (!_freelist.empty())
        refuse(101, "_freelist.size() == 0", "[NavGraph] Compress not working before save");
    if (!_statics_to_link.empty())
        refuse(104, "_statics_to_link.size() == 0", "[NavGraph] Navgraph not built before save");

    put(archive, VERSION);
    put(archive, static_cast<uint32_t>(_nodes.size()));
    for (const NavNode& node : _nodes) {
        put(archive, node.type);
        put(archive, node.link_count);
        put_vector(archive, node.position);
        for (uint32_t s = 0; s < node.link_count; ++s) {
            put(archive, node.links[s].target);
            put(archive, node.links[s].flags);
        }
    }
    put(archive, static_cast<uint32_t>(_node_map.size()));
    for (const auto& [position, index] : _node_map) {
        put_vector(archive, position);
        put(archive, index);
    }
    _lookup_grid.write(archive);
    put_vector(archive, _bounds_min);
    put_vector(archive, _bounds_max);
    _slot_mask.save(archive);
    _slam_slot_mask.save(archive);
    const PhysicsSettings* settings = PhysicsSettings::instance();
    const std::string ray_types = settings ? settings->ray_type_text(_ray_include, _ray_exclude) : std::string();
    archive.checked_write(ray_types.c_str(), static_cast<uint32_t>(ray_types.size() + 1));
    for (const float value : {_slam_up, _slam_down, _autolink_distance, _autolink_max_cos, _ray_height_low,
                              _ray_height_high})
        put(archive, value);
    put(archive, _ray_count);
    for (const float value : {_sphere_cast_radius, _walk_max_up, _walk_max_drop, _walk_step})
        put(archive, value);
}

void NavGraph::save_file(kvl::FileSystem& files, const std::string& path) {
    kvl::Archive archive(path, new kvl::MemoryDataStore(), 0, 0, true);
    save(archive);
    const auto* bytes = static_cast<const kvl::MemoryDataStore*>(archive.store().get());
    kvl::write_whole_file(files, path, bytes->data(), static_cast<size_t>(bytes->size()));
}

namespace nav_graph_file {

// Reads a graph file into `graph` (a fresh one); every count, type, index
// and position is checked against what the rest of the file says.
void read_graph(Archive& archive, const Vector3& offset, NavGraph& graph) {
    const uint32_t version = get<uint32_t>(archive);
    if (version < 1 || version > 3)
        refuse(128, "version >= 1 && version <= 3", "[NavGraph] Cannot read save file -- version error.");
    const uint32_t n = get<uint32_t>(archive);
    // Each record holds at least its type, count and position.
    archive.check_count(n, 14);
    graph._nodes.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        NavNode node;
        node.type = get<uint8_t>(archive);
        node.link_count = get<uint8_t>(archive);
        if (node.type < NAV_MANUAL || node.type > NAV_DYNAMIC)
            refuse(__LINE__, "type >= MANUAL && type <= DYNAMIC", "[NavGraph] Cannot read save file -- node type.");
        if (node.link_count > NavNode::MAX_LINKS)
            refuse(__LINE__, "link_count <= 20", "[NavGraph] Cannot read save file -- link count.");
        node.position = get_vector(archive) + offset;
        for (uint32_t s = 0; s < node.link_count; ++s) {
            node.links[s].target = get<uint32_t>(archive);
            node.links[s].flags = get<uint8_t>(archive);
            if (node.links[s].target >= n)
                refuse(__LINE__, "target < node_count", "[NavGraph] Cannot read save file -- link target.");
        }
        graph._nodes.push_back(node);
    }
    // Each node is in the position index once.
    const uint32_t m = get<uint32_t>(archive);
    if (m != n)
        refuse(__LINE__, "map_count == node_count", "[NavGraph] Cannot read save file -- position index.");
    archive.check_count(m, 16);
    std::vector<bool> indexed(n, false);
    for (uint32_t i = 0; i < m; ++i) {
        const Vector3 position = get_vector(archive) + offset;
        const uint32_t index = get<uint32_t>(archive);
        if (index >= n || indexed[index] || !(graph._nodes[index].position == position))
            refuse(__LINE__, "index < node_count && position == node.position",
                   "[NavGraph] Cannot read save file -- position index.");
        indexed[index] = true;
        graph._node_map.emplace(position, index);
    }
    graph._lookup_grid.read(archive);
    // Also files every entry in the cell where removals look for it.
    graph._lookup_grid.move_by(offset);
    check_grid(graph._lookup_grid, graph._nodes);
    graph._bounds_min = get_vector(archive) + offset;
    graph._bounds_max = get_vector(archive) + offset;
    graph._slot_mask.load(archive);
    if (version >= 2)
        graph._slam_slot_mask.load(archive);
    if (version <= 2) {
        graph._ray_include = get<uint32_t>(archive);
        graph._ray_exclude = get<uint32_t>(archive);
    } else {
        std::string ray_types;
        archive.read_string(ray_types);
        if (PhysicsSettings* settings = PhysicsSettings::instance())
            settings->ray_type_masks(ray_types, graph._ray_include, graph._ray_exclude);
    }
    graph._slam_up = get_finite(archive);
    graph._slam_down = get_finite(archive);
    graph._autolink_distance = get_finite(archive);
    graph._autolink_max_cos = get_finite(archive);
    if (version == 1) {
        graph._ray_height_low = get_vector(archive).z;
    } else {
        graph._ray_height_low = get_finite(archive);
        graph._ray_height_high = get_finite(archive);
        graph._ray_count = get<int32_t>(archive);
        if (graph._ray_count < 0)
            refuse(__LINE__, "ray_count >= 0", "[NavGraph] Cannot read save file -- ray count.");
    }
    graph._sphere_cast_radius = get_finite(archive);
    graph._walk_max_up = get_finite(archive);
    graph._walk_max_drop = get_finite(archive);
    graph._walk_step = get_finite(archive);
}

} // namespace nav_graph_file

void NavGraph::load(kvl::Archive& archive, const kvl::Vector3& offset) {
    // What is not stored keeps the current value; version 1 files keep the
    // slam mask and the upper ray settings too.
    NavGraph loaded;
    loaded._slam_slot_mask = _slam_slot_mask;
    loaded._ray_height_high = _ray_height_high;
    loaded._ray_count = _ray_count;
    loaded._ray_include = _ray_include;
    loaded._ray_exclude = _ray_exclude;
    try {
        nav_graph_file::read_graph(archive, offset, loaded);
    } catch (const kvl::OOMException&) {
        throw;
    } catch (const std::exception& error) {
        throw kvl::ErrorWithCStack("File " + archive.name() + " is damaged: " + error.what());
    }
    // Dynamic areas do not persist.
    for (uint32_t i = 0; i < loaded._nodes.size(); ++i) {
        NavNode& node = loaded._nodes[i];
        if (node.type == NAV_DYNAMIC)
            loaded.remove_node_at(i);
    }
    for (NavNode& node : loaded._nodes)
        if (node.type != NAV_FREE)
            for (uint32_t s = 0; s < node.link_count; ++s)
                node.links[s].flags &= static_cast<uint8_t>(~NAV_LINK_AREA);

    _nodes = std::move(loaded._nodes);
    _node_map = std::move(loaded._node_map);
    _lookup_grid = std::move(loaded._lookup_grid);
    _freelist = std::move(loaded._freelist);
    _disabled_links.clear();
    _statics_to_link.clear();
    _bounds_min = loaded._bounds_min;
    _bounds_max = loaded._bounds_max;
    _slot_mask = loaded._slot_mask;
    _slam_slot_mask = loaded._slam_slot_mask;
    _search_stamp = 0;
    _ray_include = loaded._ray_include;
    _ray_exclude = loaded._ray_exclude;
    _slam_up = loaded._slam_up;
    _slam_down = loaded._slam_down;
    _autolink_distance = loaded._autolink_distance;
    _autolink_max_cos = loaded._autolink_max_cos;
    _ray_height_low = loaded._ray_height_low;
    _ray_height_high = loaded._ray_height_high;
    _ray_count = loaded._ray_count;
    _sphere_cast_radius = loaded._sphere_cast_radius;
    _walk_max_up = loaded._walk_max_up;
    _walk_max_drop = loaded._walk_max_drop;
    _walk_step = loaded._walk_step;
    _jobs.clear();
    _areas.clear();
    _area_requests.clear();
}
