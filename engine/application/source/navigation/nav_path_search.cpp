#include "navigation/navgraph.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <utility>

float NavGraph::s_heuristic_weight = 1.4f;

namespace nav_path_search {

using kvl::Vector3;

// Planar distance plus twice the climb: the step cost and the estimate.
float travel_cost(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy) + 2.0f * std::fabs(a.z - b.z);
}

float distance_squared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool inside(const NavGraph::Blockers& blockers, const Vector3& p) {
    for (const NavGraph::BlockingSphere& sphere : blockers)
        if (distance_squared(sphere.centre, p) < sphere.radius_squared)
            return true;
    return false;
}

bool crosses(const NavGraph::Blockers& blockers, const Vector3& p, const Vector3& q) {
    const Vector3 d{q.x - p.x, q.y - p.y, q.z - p.z};
    const float length_squared = d.x * d.x + d.y * d.y + d.z * d.z;
    for (const NavGraph::BlockingSphere& sphere : blockers) {
        const float l = (sphere.centre.x - p.x) * d.x + (sphere.centre.y - p.y) * d.y + (sphere.centre.z - p.z) * d.z;
        Vector3 nearest = p;
        if (l >= length_squared)
            nearest = q;
        else if (l > 0.0f) {
            const float t = l / length_squared;
            nearest = {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t};
        }
        if (distance_squared(sphere.centre, nearest) < sphere.radius_squared)
            return true;
    }
    return false;
}

bool excluded(const NavGraph::Exclusions& list, uint32_t index) {
    return std::find(list.begin(), list.end(), static_cast<int32_t>(index)) != list.end();
}

bool finite(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The filter's verdict on a candidate: a true first result. A script error
// refuses the candidate and is reported once a search (`reported`).
bool filter_accepts(const kvl::ScriptRef& filter, const Vector3& candidate, const Vector3& p, bool& reported) {
    lua_State* L = filter.state();
    kvl::script::StackGuard guard(L);
    try {
        const kvl::script::StackValue function(L, filter.deref(L));
        const kvl::script::Stack results = function.call_with_vector3s(candidate, p);
        return results.num_values() > 0 && lua_toboolean(L, results.first()) != 0;
    } catch (const kvl::LuaError& error) {
        if (!reported)
            kvl::log_err << "[NavGraph] find_closest filter failed: " << error.what() << std::endl;
        reported = true;
        return false;
    }
}

// Releases the filter on every way out of a search.
struct FilterRelease {
    kvl::ScriptRef* filter;
    ~FilterRelease() {
        if (filter)
            filter->release();
    }
};

// A heap entry: the node's f when pushed, so that later improvements do not
// disturb the heap's order; stale entries are skipped by `closed`.
struct OpenEntry {
    float f;
    uint32_t node;
    bool operator<(const OpenEntry& other) const { return f > other.f; }
};

} // namespace nav_path_search

int32_t NavGraph::find_closest(const kvl::Vector3& p, float inner, float outer, bool reach, const Exclusions& excluded,
                               const Blockers& blockers, kvl::ScriptRef* filter) {
    const nav_path_search::FilterRelease release{filter};
    bool reported = false;
    return closest_in_ring(p, inner, outer, reach, excluded, blockers, filter, reported);
}

int32_t NavGraph::closest_in_ring(const kvl::Vector3& p, float inner, float outer, bool reach,
                                  const Exclusions& excluded, const Blockers& blockers, const kvl::ScriptRef* filter,
                                  bool& reported) {
    using namespace nav_path_search;
    static std::vector<uint32_t> candidates;
    static std::vector<std::pair<float, uint32_t>> ranked;
    const bool start_inside = !blockers.empty() && inside(blockers, p);
    candidates.clear();
    _lookup_grid.entries_between(p, inner, outer, candidates);
    ranked.clear();
    for (const uint32_t index : candidates)
        if (!_nodes[index].disabled && has_connected_group(index))
            ranked.emplace_back(distance_squared(_nodes[index].position, p), index);
    std::sort(ranked.begin(), ranked.end());

    const bool use_filter = filter && filter->can_deref();
    OverlapQuery query = make_shape_query("NavGraph::find_closest");
    for (const auto& [distance, index] : ranked) {
        const kvl::Vector3& candidate = _nodes[index].position;
        if (nav_path_search::excluded(excluded, index))
            continue;
        if (start_inside ? inside(blockers, candidate) : crosses(blockers, candidate, p))
            continue;
        if (reach && !shape_cast(query, candidate, p, false))
            continue;
        if (use_filter && !filter_accepts(*filter, candidate, p, reported))
            continue;
        return static_cast<int32_t>(index);
    }
    return -1;
}

int32_t NavGraph::find_nearest(const kvl::Vector3& p, bool reach, const Exclusions& excluded, const Blockers& blockers,
                               float largest_radius, kvl::ScriptRef* filter) {
    using namespace nav_path_search;
    const FilterRelease release{filter};
    // A NaN radius would never end the ring loop.
    if (!finite(p) || !std::isfinite(largest_radius) || largest_radius < 0.0f)
        kvl::throw_check_failure("navigation", __LINE__, "finite position and radius >= 0",
                                 "[NavGraph] Cannot search -- position or radius not a finite number.");
    const int32_t exact = find_node(p);
    if (exact >= 0) {
        const NavNode& node = _nodes[exact];
        if (node.type != NAV_FREE && !node.disabled && has_connected_group(exact) &&
            !nav_path_search::excluded(excluded, exact) && !inside(blockers, node.position))
            return exact;
    }
    float inner = 0.0f;
    float outer = largest_radius > 400.0f ? 400.0f : largest_radius;
    int32_t found = -1;
    bool reported = false;
    for (;;) {
        found = closest_in_ring(p, inner, outer, reach, excluded, blockers, filter, reported);
        if (outer == largest_radius || found != -1)
            break;
        inner = outer;
        outer = 2.0f * outer < largest_radius ? 2.0f * outer : largest_radius;
    }
    return found;
}

bool NavGraph::astar(int32_t start, int32_t goal, const Exclusions& excluded, const Blockers& blockers) {
    using namespace nav_path_search;
    if (start < 0 || goal < 0)
        return false;
    const uint32_t s = static_cast<uint32_t>(start);
    const uint32_t t = static_cast<uint32_t>(goal);
    if (_nodes[s].island != -1 && _nodes[t].island != -1 && _nodes[s].island != _nodes[t].island)
        return false;
    const uint32_t k = ++_search_stamp;
    const kvl::Vector3 target = _nodes[t].position;
    const float w = s_heuristic_weight;
    for (const int32_t h : excluded) {
        if (h < 0 || static_cast<uint32_t>(h) >= _nodes.size() || h == start || h == goal)
            continue;
        _nodes[h].search_stamp = k;
        _nodes[h].closed = 1;
    }
    static std::vector<OpenEntry> open;
    open.clear();
    NavNode& first = _nodes[s];
    first.search_stamp = k;
    first.parent = -1;
    first.g = 0.0f;
    first.f = w * travel_cost(first.position, target);
    first.closed = 0;
    open.push_back({first.f, s});

    for (int32_t pops = 0; pops < _max_search_nodes && !open.empty(); ++pops) {
        std::pop_heap(open.begin(), open.end());
        const uint32_t f_index = open.back().node;
        open.pop_back();
        if (f_index == t)
            return true;
        NavNode& from = _nodes[f_index];
        if (from.closed)
            continue;
        from.closed = 1;
        for (uint32_t slot = 0; slot < from.link_count; ++slot) {
            if (from.links[slot].flags != 0)
                continue;
            const uint32_t m_index = from.links[slot].target;
            NavNode& to = _nodes[m_index];
            if (!blockers.empty() && crosses(blockers, from.position, to.position))
                continue;
            const float g = from.g + travel_cost(from.position, to.position);
            if (to.search_stamp != k) {
                to.search_stamp = k;
                to.closed = 0;
            } else if (to.closed || g >= to.g) {
                continue;
            }
            to.parent = static_cast<int32_t>(f_index);
            to.g = g;
            to.f = g + w * travel_cost(to.position, target);
            open.push_back({to.f, m_index});
            std::push_heap(open.begin(), open.end());
        }
    }
    return false;
}

void NavGraph::find_path(const kvl::Vector3& from, const kvl::Vector3& to, const Exclusions& excluded,
                         const Blockers& blockers, std::vector<kvl::Vector3>& path) {
    const int32_t s = find_nearest(from, true, excluded, blockers, 1600.0f, nullptr);
    const int32_t t = find_nearest(to, true, excluded, blockers, 1600.0f, nullptr);
    if (!astar(s, t, excluded, blockers)) {
        // Almost greedy, so that a long path still fits the budget.
        const float saved = s_heuristic_weight;
        s_heuristic_weight = 100.0f;
        const bool found = astar(s, t, excluded, blockers);
        s_heuristic_weight = saved;
        if (!found)
            return;
    }
    const size_t begin = path.size();
    path.push_back(to);
    for (int32_t n = t; n != -1; n = _nodes[n].parent) {
        path.push_back(_nodes[n].position);
        if (n == s)
            break;
    }
    path.push_back(from);
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(begin), path.end());
}

bool NavGraph::validate_path(const std::vector<kvl::Vector3>& path, int32_t first, int32_t last) const {
    for (int64_t k = first; k <= static_cast<int64_t>(last) - 2; ++k) {
        if (k < 1 || static_cast<size_t>(k + 1) > path.size())
            return false;
        const int32_t a = find_node(path[k - 1]);
        const int32_t b = find_node(path[k]);
        if (a < 0 || b < 0 || _nodes[a].disabled || _nodes[b].disabled)
            return false;
        if (!_nodes[a].has_link(b) || _nodes[a].find_link(b).flags != 0)
            return false;
    }
    return true;
}
