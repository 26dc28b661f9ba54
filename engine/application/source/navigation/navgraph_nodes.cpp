#include "navigation/navgraph.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace navgraph_nodes {

constexpr uint32_t SWAP_TEMPORARY = static_cast<uint32_t>(-2);

void exchange(uint32_t& value, uint32_t a, uint32_t b) {
    if (value == a)
        value = b;
    else if (value == b)
        value = a;
}

} // namespace navgraph_nodes

void NavGraph::grow_bounds(const kvl::Vector3& p) {
    _bounds_min = {std::min(_bounds_min.x, p.x), std::min(_bounds_min.y, p.y), std::min(_bounds_min.z, p.z)};
    _bounds_max = {std::max(_bounds_max.x, p.x), std::max(_bounds_max.y, p.y), std::max(_bounds_max.z, p.z)};
}

uint32_t NavGraph::create_node(uint8_t type, const kvl::Vector3& position) {
    uint32_t index = 0;
    if (!_freelist.empty()) {
        index = _freelist.back();
        _freelist.pop_back();
    } else {
        index = static_cast<uint32_t>(_nodes.size());
        _nodes.emplace_back();
    }
    _node_map.emplace(position, index);
    NavNode& node = _nodes[index];
    node = NavNode();
    node.type = type;
    node.position = position;
    _lookup_grid.cell_of(position).entries.push_back({position, index});
    grow_bounds(position);
    return index;
}

void NavGraph::link_nodes(uint32_t a, uint32_t b) {
    NavNode& na = _nodes[a];
    if (na.has_link(b))
        return;
    // Callers check the 20 slots first; a link past them would write
    // outside the node.
    const uint32_t needed = a == b ? 2u : 1u;
    if (na.link_count + needed > NavNode::MAX_LINKS || _nodes[b].full())
        kvl::throw_check_failure("navigation", __LINE__, "link_count < 20", "");
    na.links[na.link_count++] = {b, 0};
    NavNode& nb = _nodes[b];
    nb.links[nb.link_count++] = {a, 0};
}

int32_t NavGraph::find_node(const kvl::Vector3& position) const {
    const auto found = _node_map.find(position);
    return found == _node_map.end() ? -1 : static_cast<int32_t>(found->second);
}

NavGraph::NodeMap::iterator NavGraph::find_node_entry(const kvl::Vector3& position, uint32_t index) {
    auto [first, last] = _node_map.equal_range(position);
    for (auto it = first; it != last; ++it)
        if (it->second == index)
            return it;
    return _node_map.end();
}

void NavGraph::remove_node_at(uint32_t i) {
    NavNode& node = _nodes[i];
    const auto it = find_node_entry(node.position, i);
    if (it == _node_map.end())
        kvl::throw_check_failure("navigation", 1422, "it != _node_map.end()", "");
    _node_map.erase(it);
    auto& entries = _lookup_grid.cell_of(node.position).entries;
    const auto entry = std::find_if(entries.begin(), entries.end(), [i](const Grid2D::Entry& e) { return e.value == i; });
    if (entry != entries.end())
        entries.erase(entry);
    for (uint32_t s = 0; s < node.link_count; ++s)
        _nodes[node.links[s].target].remove_link(i);
    // A waiting expiry of this node would reach whatever node takes the
    // slot next.
    const auto gone = std::remove_if(_disabled_links.begin(), _disabled_links.end(),
                                     [i](const DisabledLink& link) { return link.a == i || link.b == i; });
    if (gone != _disabled_links.end()) {
        _disabled_links.erase(gone, _disabled_links.end());
        std::make_heap(_disabled_links.begin(), _disabled_links.end(), expires_later);
    }
    node.type = NAV_FREE;
    _freelist.push_back(i);
}

void NavGraph::swap_nodes(uint32_t a, uint32_t b) {
    if (a == b)
        return;
    const kvl::Vector3 old_a = _nodes[a].position;
    const kvl::Vector3 old_b = _nodes[b].position;
    const bool live_a = _nodes[a].type != NAV_FREE;
    const bool live_b = _nodes[b].type != NAV_FREE;
    std::swap(_nodes[a], _nodes[b]);
    for (NavNode& node : _nodes)
        for (uint32_t s = 0; s < node.link_count; ++s)
            navgraph_nodes::exchange(node.links[s].target, a, b);

    // The entries of a live record follow it to its new index.
    auto move_entry = [this](const kvl::Vector3& position, uint32_t from, uint32_t to) {
        const auto it = find_node_entry(position, from);
        if (it != _node_map.end())
            _node_map.erase(it);
        _node_map.emplace(position, to);
    };
    if (live_a && live_b) {
        move_entry(old_a, a, navgraph_nodes::SWAP_TEMPORARY);
        move_entry(old_b, b, a);
        move_entry(old_a, navgraph_nodes::SWAP_TEMPORARY, b);
        // Through a temporary value, so that two positions in one cell
        // come out right.
        _lookup_grid.remap_value(old_a, a, navgraph_nodes::SWAP_TEMPORARY);
        _lookup_grid.remap_value(old_b, b, a);
        _lookup_grid.remap_value(old_a, navgraph_nodes::SWAP_TEMPORARY, b);
    } else if (live_a) {
        move_entry(old_a, a, b);
        _lookup_grid.remap_value(old_a, a, b);
    } else if (live_b) {
        move_entry(old_b, b, a);
        _lookup_grid.remap_value(old_b, b, a);
    }

    for (uint32_t& free_index : _freelist)
        navgraph_nodes::exchange(free_index, a, b);
    for (DisabledLink& link : _disabled_links) {
        navgraph_nodes::exchange(link.a, a, b);
        navgraph_nodes::exchange(link.b, a, b);
    }
    for (auto& [key, area] : _areas)
        for (uint32_t& corner : area.corners)
            navgraph_nodes::exchange(corner, a, b);
}

void NavGraph::compress() {
    _disabled_links.clear();
    while (!_freelist.empty()) {
        const uint32_t last = static_cast<uint32_t>(_nodes.size() - 1);
        if (_nodes[last].type != NAV_FREE) {
            const uint32_t hole = _freelist.back();
            _freelist.pop_back();
            swap_nodes(hole, last);
            _nodes.pop_back();
        } else {
            _nodes.pop_back();
            _freelist.erase(std::find(_freelist.begin(), _freelist.end(), last));
        }
    }
    _jobs.clear();
}

bool NavGraph::has_connected_group(uint32_t index) const {
    constexpr size_t GROUP = 5;
    uint32_t found[GROUP] = {index};
    size_t count = 1;
    for (size_t next = 0; next < count; ++next) {
        const NavNode& node = _nodes[found[next]];
        for (uint32_t s = 0; s < node.link_count; ++s) {
            if (node.links[s].flags != 0)
                continue;
            const uint32_t target = node.links[s].target;
            if (std::find(found, found + count, target) != found + count)
                continue;
            found[count++] = target;
            if (count == GROUP)
                return true;
        }
    }
    return false;
}
