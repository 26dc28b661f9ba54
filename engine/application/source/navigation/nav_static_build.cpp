#include "navigation/navgraph.h"

#include "physics/queries/raycast_query.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <map>

namespace nav_static_build {

float distance_squared(const kvl::Vector3& a, const kvl::Vector3& b) {
    const kvl::Vector3 d = a - b;
    return kvl::dot(d, d);
}

// The union-find forest of one island marking: island number to parent.
struct Islands {
    std::map<int32_t, int32_t> parent;

    // The root, with every number on the way pointed at it; a loop, since a
    // level's chain of merged islands can be long.
    int32_t find(int32_t x) {
        int32_t root = x;
        while (parent[root] != root)
            root = parent[root];
        while (parent[x] != root) {
            const int32_t next = parent[x];
            parent[x] = root;
            x = next;
        }
        return root;
    }
    void join(int32_t x, int32_t y) {
        const int32_t rx = find(x);
        const int32_t ry = find(y);
        if (rx != ry)
            parent[std::max(rx, ry)] = std::min(rx, ry);
    }
};

} // namespace nav_static_build

void NavGraph::slam(kvl::Vector3& p) const {
    if (_slam_up == 0.0f || _slam_down == 0.0f)
        return;
    slam_ray(p);
}

void NavGraph::slam_ray(kvl::Vector3& p) const {
    // The physics layer's own ray types: not the graph's masks or its
    // ignored unit.
    RaycastQuery query;
    query._label = "NavGraph::slam";
    query.slot_mask() = _slam_slot_mask;
    const kvl::Vector3 low{p.x, p.y, p.z - _slam_down};
    const RaycastHit hit = query.cast({p.x, p.y, p.z + _slam_up}, low);
    p = hit.hit ? hit.hit_position : low;
}

void NavGraph::add_static(const kvl::Vector3& point) {
    kvl::Vector3 p = graph_point(point);
    slam(p);
    grow_bounds(p);
    _statics_to_link.push_back(create_node(NAV_STATIC, p));
}

void NavGraph::build_static() {
    kvl::log_inf << "Building static -- creating lookup graph" << std::endl;
    const bool any_live =
        std::any_of(_nodes.begin(), _nodes.end(), [](const NavNode& node) { return node.type != NAV_FREE; });
    // Without a live node the bounds may never have held a position: the
    // default grid over the unit box stays.
    _lookup_grid = any_live ? Grid2D(_bounds_min, _bounds_max, static_cast<int32_t>(_nodes.size())) : Grid2D();
    for (uint32_t i = 0; i < _nodes.size(); ++i)
        if (_nodes[i].type != NAV_FREE)
            _lookup_grid.cell_of(_nodes[i].position).entries.push_back({_nodes[i].position, i});

    const size_t n = _statics_to_link.size();
    for (size_t k = 0; k < n; ++k) {
        link_static(_statics_to_link[k]);
        if (k % 100 == 0)
            kvl::log_inf << "Building static " << k << "/" << n << std::endl;
    }
    _statics_to_link.clear();
    kvl::log_inf << "Building static -- marking islands" << std::endl;
    mark_islands();
}

void NavGraph::autolink_node(uint32_t a) {
    // Shared by every graph: linking runs on the main thread only.
    static std::vector<uint32_t> candidates;
    candidates.clear();
    const kvl::Vector3 pa = _nodes[a].position;
    _lookup_grid.cells_near(pa, _autolink_distance, candidates);
    std::sort(candidates.begin(), candidates.end(), [&](uint32_t x, uint32_t y) {
        return nav_static_build::distance_squared(_nodes[x].position, pa) <
               nav_static_build::distance_squared(_nodes[y].position, pa);
    });
    for (const uint32_t c : candidates) {
        if (c == a)
            continue;
        if (direction_cover(a, c) > _autolink_max_cos)
            continue;
        if (_nodes[a].has_link(c) || _nodes[c].disabled)
            continue;
        const bool forward = can_link(a, c);
        const bool backward = can_link(c, a);
        if (!forward && !backward)
            continue;
        link_nodes(a, c);
        if (!backward) {
            _nodes[a].clear_link_flags(c, NAV_LINK_ONE_WAY);
            _nodes[c].set_link_flags(a, NAV_LINK_ONE_WAY);
        }
        if (!forward) {
            _nodes[c].clear_link_flags(a, NAV_LINK_ONE_WAY);
            _nodes[a].set_link_flags(c, NAV_LINK_ONE_WAY);
        }
    }
}

void NavGraph::mark_islands() {
    nav_static_build::Islands islands;
    int32_t next = 0;
    for (uint32_t i = 0; i < _nodes.size(); ++i) {
        NavNode& node = _nodes[i];
        node.island = -1;
        if (!node.disabled)
            for (uint32_t s = 0; s < node.link_count; ++s) {
                const NavLink& link = node.links[s];
                if (link.flags != 0 || link.target >= i || _nodes[link.target].disabled)
                    continue;
                const int32_t other = _nodes[link.target].island;
                if (node.island == -1)
                    node.island = other;
                else if (node.island != other)
                    islands.join(node.island, other);
            }
        if (node.island == -1) {
            ++next;
            islands.parent[next] = next;
            node.island = next;
        }
    }
    for (NavNode& node : _nodes) {
        const int32_t c = node.island;
        int32_t d = islands.parent[c];
        if (d != c) {
            d = islands.find(d);
            islands.parent[c] = d;
        }
        node.island = d;
    }
}
