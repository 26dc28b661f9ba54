// Run-time changes of a built graph: links closed for a time, and dynamic
// areas (a unit's footprint of four corners) that block the links through
// them and bring corner nodes linked around them. Areas are added and
// removed by jobs that `update` runs a few small steps a frame.
#include "navigation/navgraph.h"

#include "physics/queries/raycast_query.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>

namespace nav_dynamic {

using kvl::Vector3;

// Shared by every graph, as the ids of the deprecated call always were.
int32_t s_area_counter = 0;

float now() { return static_cast<float>(kvl::TimerManager::instance()->main().time()); }

float distance_squared(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return kvl::dot(d, d);
}

float cross_2d(const Vector3& o, const Vector3& a, const Vector3& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether the segment p-q meets the triangle a, b, c in x and y: the
// segment clipped against each edge's inner half-plane leaves something.
bool segment_meets_triangle(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b,
                            const Vector3& c) {
    const float area = cross_2d(a, b, c);
    if (area == 0.0f)
        return false;
    const float side = area > 0.0f ? 1.0f : -1.0f;
    float t0 = 0.0f, t1 = 1.0f;
    const Vector3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (const auto& edge : edges) {
        const float fp = side * cross_2d(*edge[0], *edge[1], p);
        const float fq = side * cross_2d(*edge[0], *edge[1], q);
        if (fp < 0.0f && fq < 0.0f)
            return false;
        if (fp < 0.0f)
            t0 = std::max(t0, fp / (fp - fq));
        else if (fq < 0.0f)
            t1 = std::min(t1, fp / (fp - fq));
        if (t0 > t1)
            return false;
    }
    return true;
}

bool segment_meets_quad(const Vector3& p, const Vector3& q, const NavGraph::Corners& c) {
    return segment_meets_triangle(p, q, c[0], c[1], c[2]) || segment_meets_triangle(p, q, c[0], c[2], c[3]);
}

// The corners' heights reach the segment's within 200.
bool heights_overlap(const Vector3& p, const Vector3& q, const NavGraph::Corners& c) {
    float low = c[0].z, high = c[0].z;
    for (const Vector3& corner : c) {
        low = std::min(low, corner.z);
        high = std::max(high, corner.z);
    }
    return low <= std::max(p.z, q.z) + 200.0f && high >= std::min(p.z, q.z) - 200.0f;
}

void sort_by_distance(std::vector<uint32_t>& nodes, const std::vector<NavNode>& records, const Vector3& to) {
    std::sort(nodes.begin(), nodes.end(), [&](uint32_t x, uint32_t y) {
        return distance_squared(records[x].position, to) < distance_squared(records[y].position, to);
    });
}

void block_both(std::vector<NavNode>& nodes, uint32_t a, uint32_t b) {
    nodes[a].set_link_flags(b, NAV_LINK_AREA);
    nodes[b].set_link_flags(a, NAV_LINK_AREA);
}

} // namespace nav_dynamic

void NavGraph::disable_temporary(const kvl::Vector3& a, const kvl::Vector3& b, float seconds) {
    const int32_t found_a = find_node(graph_point(a));
    const int32_t found_b = find_node(graph_point(b));
    if (found_a < 0 || found_b < 0) {
        kvl::log_err << "[NavGraph] disable_temporary -- did not find nodes" << std::endl;
        return;
    }
    const uint32_t ia = static_cast<uint32_t>(found_a);
    const uint32_t ib = static_cast<uint32_t>(found_b);
    _nodes[ia].set_link_flags(ib, NAV_LINK_TEMPORARY);
    _nodes[ib].set_link_flags(ia, NAV_LINK_TEMPORARY);
    _disabled_links.push_back({ia, ib, nav_dynamic::now() + seconds});
    std::push_heap(_disabled_links.begin(), _disabled_links.end(), expires_later);
}

void NavGraph::queue_job(int32_t kind, const Unit* owner, int32_t id, const Corners& corners) {
    DynamicJob job;
    job.kind = kind;
    job.key = {owner, id};
    job.corners = corners;
    _jobs.push_back(std::move(job));
}

void NavGraph::queue_add_area(const Unit* owner, int32_t id, const Corners& corners) {
    _area_requests[{owner, id}] = corners;
    queue_job(DynamicJob::ADD, owner, id, corners);
}

void NavGraph::add_dynamic(const Unit* owner, const Corners& corners) {
    kvl::log_err << "[NavGraph] add_dynamic is deprecated." << std::endl;
    nav_dynamic::s_area_counter = (nav_dynamic::s_area_counter + 1) % 1000;
    queue_add_area(owner, nav_dynamic::s_area_counter, corners);
}

void NavGraph::move_dynamic(const Unit* owner, int32_t id, const Corners& corners) {
    const auto request = _area_requests.find({owner, id});
    if (request != _area_requests.end()) {
        float moved = 0.0f;
        for (size_t c = 0; c < 4; ++c) {
            const float dx = corners[c].x - request->second[c].x;
            const float dy = corners[c].y - request->second[c].y;
            moved = std::max(moved, dx * dx + dy * dy);
        }
        // Within 10 of where it was asked for last: the area stays.
        if (moved <= 100.0f)
            return;
        _area_requests.erase(request);
        queue_job(DynamicJob::REMOVE, owner, id, {});
    }
    queue_add_area(owner, id, corners);
}

void NavGraph::remove_dynamic(const Unit* owner) {
    _area_requests.erase(_area_requests.lower_bound({owner, 0}), _area_requests.upper_bound({owner, EVERY_ID}));
    queue_job(DynamicJob::REMOVE, owner, EVERY_ID, {});
}

int32_t NavGraph::step_budget(size_t jobs) {
    return static_cast<int32_t>(std::clamp<size_t>(jobs * 5, 10, 50));
}

int32_t NavGraph::update() {
    if (!_disabled_links.empty() && nav_dynamic::now() > _disabled_links.front().expiry) {
        std::pop_heap(_disabled_links.begin(), _disabled_links.end(), expires_later);
        const DisabledLink link = _disabled_links.back();
        _disabled_links.pop_back();
        if (link.a < _nodes.size() && link.b < _nodes.size() && _nodes[link.a].has_link(link.b)) {
            _nodes[link.a].clear_link_flags(link.b, NAV_LINK_TEMPORARY);
            _nodes[link.b].clear_link_flags(link.a, NAV_LINK_TEMPORARY);
        }
    }
    if (_jobs.empty())
        return 0;
    int32_t budget = step_budget(_jobs.size());
    kvl::Stopwatch stopwatch;
    int64_t start = 0, current = 0;
    stopwatch.now(&start);
    int32_t steps = 0;
    while (!_jobs.empty() && budget > 0) {
        DynamicJob& job = _jobs.front();
        const bool finished = job.kind == DynamicJob::REMOVE ? run_remove_job(job) : run_add_job(job);
        if (finished)
            _jobs.pop_front();
        --budget;
        ++steps;
        stopwatch.now(&current);
        if (stopwatch.seconds_between(current, start) > FRAME_STEP_SECONDS)
            break;
    }
    return steps;
}

bool NavGraph::next_crossing_link(DynamicJob& job, const Corners& quad, bool height_test, uint32_t& from,
                                  uint32_t& to) {
    while (job.i < static_cast<int32_t>(job.candidates.size())) {
        const uint32_t c = job.candidates[static_cast<size_t>(job.i)];
        const NavNode& node = _nodes[c];
        // A node freed since the candidates were taken is no longer linked.
        const int32_t count = node.type == NAV_FREE ? 0 : node.link_count;
        while (job.j < count) {
            const NavLink& link = node.links[static_cast<size_t>(job.j)];
            ++job.j;
            if (job.kind == DynamicJob::REMOVE && !(link.flags & NAV_LINK_AREA))
                continue;
            const kvl::Vector3& p = node.position;
            const kvl::Vector3& q = _nodes[link.target].position;
            if (!nav_dynamic::segment_meets_quad(p, q, quad))
                continue;
            if (height_test && !nav_dynamic::heights_overlap(p, q, quad))
                continue;
            from = c;
            to = link.target;
            return true;
        }
        ++job.i;
        job.j = 0;
    }
    return false;
}

bool NavGraph::corner_live(const DynamicJob& job, size_t c) const {
    // A script may remove a corner node between two steps.
    const uint32_t index = job.corner_nodes[c];
    return index < _nodes.size() && _nodes[index].type == NAV_DYNAMIC && _nodes[index].position == job.corners[c];
}

bool NavGraph::run_add_job(DynamicJob& job) {
    switch (job.state) {
    case 0:
        job.i = 0;
        job.j = 0;
        job.state = 1;
        return false;
    case 1:
        // Slammed when either setting is set (statics need both).
        if (_slam_up == 0.0f && _slam_down == 0.0f) {
            job.state = 2;
            return false;
        }
        slam_ray(job.corners[static_cast<size_t>(job.i)]);
        if (++job.i > 3)
            job.state = 2;
        return false;
    case 2: {
        job.centre = (job.corners[0] + job.corners[1] + job.corners[2] + job.corners[3]) * 0.25f;
        float reach = 0.0f;
        for (const kvl::Vector3& corner : job.corners)
            reach = std::max(reach, (corner - job.centre).length());
        job.radius = reach + _autolink_distance / 2.0f;
        _lookup_grid.cells_near(job.centre, job.radius, job.candidates);
        job.state = 3;
        return false;
    }
    case 3:
        job.i = 0;
        job.j = 0;
        job.state = 4;
        return false;
    case 4: {
        uint32_t from = 0, to = 0;
        if (!next_crossing_link(job, job.corners, true, from, to)) {
            job.state = 5;
            return false;
        }
        OverlapQuery query = make_shape_query("NavGraph::add_dynamic");
        if (!shape_cast(query, _nodes[from].position, _nodes[to].position, true))
            nav_dynamic::block_both(_nodes, from, to);
        return false;
    }
    case 5:
        for (size_t c = 0; c < 4; ++c)
            job.corner_nodes[c] = create_node(NAV_DYNAMIC, job.corners[c]);
        job.state = 6;
        return false;
    case 6:
        job.i = 0;
        job.j = 0;
        job.state = 7;
        return false;
    case 7: {
        const size_t a = static_cast<size_t>(job.i);
        const size_t b = (a + 1) % 4;
        const kvl::Vector3& pa = job.corners[a];
        const kvl::Vector3& pb = job.corners[b];
        const float dz = std::fabs(pa.z - pb.z);
        if (dz <= 100.0f && corner_live(job, a) && corner_live(job, b)) {
            const uint32_t na = job.corner_nodes[a], nb = job.corner_nodes[b];
            link_nodes(na, nb);
            OverlapQuery query = make_shape_query("NavGraph::add_dynamic");
            bool blocked = !shape_cast(query, pa, pb, true);
            if (!blocked && dz > 20.0f) {
                RaycastQuery ray;
                make_ray_query(ray, "NavGraph::add_dynamic", false);
                blocked = pa.z <= pb.z ? !step_test(ray, pa, pb) : !step_test(ray, pb, pa);
            }
            if (blocked)
                nav_dynamic::block_both(_nodes, na, nb);
        }
        if (++job.i > 3)
            job.state = 8;
        return false;
    }
    case 8:
        job.candidates.clear();
        _lookup_grid.cells_near(job.centre, job.radius + _autolink_distance / 2.0f, job.candidates);
        nav_dynamic::sort_by_distance(job.candidates, _nodes, job.corners[0]);
        job.i = 0;
        job.j = 0;
        job.state = 9;
        return false;
    case 9:
        while (job.i < 4) {
            const uint32_t corner = job.corner_nodes[static_cast<size_t>(job.i)];
            const int32_t looked_at = corner_live(job, static_cast<size_t>(job.i))
                                          ? std::min<int32_t>(20, static_cast<int32_t>(job.candidates.size()))
                                          : 0;
            while (job.j < looked_at) {
                const uint32_t m = job.candidates[static_cast<size_t>(job.j)];
                ++job.j;
                const NavNode& node = _nodes[m];
                const kvl::Vector3& at = _nodes[corner].position;
                if (m == corner || node.type == NAV_FREE || std::fabs(node.position.z - at.z) > 100.0f ||
                    _nodes[corner].link_count >= 10 || node.full() ||
                    direction_cover(corner, m) > _autolink_max_cos)
                    continue;
                bool blocked = node.disabled != 0;
                if (!blocked) {
                    OverlapQuery query = make_shape_query("NavGraph::add_dynamic");
                    blocked = !shape_cast(query, node.position, at, true);
                }
                if (!blocked && std::fabs(node.position.z - at.z) > 20.0f) {
                    RaycastQuery ray;
                    make_ray_query(ray, "NavGraph::add_dynamic", false);
                    blocked = !step_test(ray, node.position, at);
                }
                _nodes[corner].island = node.island;
                link_nodes(corner, m);
                if (blocked)
                    nav_dynamic::block_both(_nodes, corner, m);
                return false;
            }
            ++job.i;
            job.j = 0;
            if (job.i < 4)
                nav_dynamic::sort_by_distance(job.candidates, _nodes, job.corners[static_cast<size_t>(job.i)]);
        }
        job.state = 10;
        return false;
    default: {
        DynamicArea area;
        area.centre = job.centre;
        area.radius = job.radius;
        area.corners = job.corner_nodes;
        area.corner_positions = job.corners;
        _areas.emplace(job.key, area);
        return true;
    }
    }
}

std::pair<std::multimap<NavGraph::AreaKey, NavGraph::DynamicArea>::iterator,
          std::multimap<NavGraph::AreaKey, NavGraph::DynamicArea>::iterator>
NavGraph::job_range(const DynamicJob& job) {
    if (job.key.second == EVERY_ID)
        return {_areas.lower_bound({job.key.first, 0}), _areas.upper_bound({job.key.first, EVERY_ID})};
    return _areas.equal_range(job.key);
}

void NavGraph::remove_area_corners(const DynamicArea& area) {
    for (size_t c = 0; c < 4; ++c) {
        const uint32_t index = area.corners[c];
        // A script may have removed the corner, and its slot may hold
        // another node by now.
        if (index < _nodes.size() && _nodes[index].type == NAV_DYNAMIC &&
            _nodes[index].position == area.corner_positions[c])
            remove_node_at(index);
    }
}

bool NavGraph::run_remove_job(DynamicJob& job) {
    auto [first, last] = job_range(job);
    if (first == last)
        return true;
    auto begin_area = [this, &job](const DynamicArea& area) {
        remove_area_corners(area);
        job.candidates.clear();
        _lookup_grid.cells_near(area.centre, area.radius, job.candidates);
        job.i = 0;
        job.j = 0;
    };
    if (job.state == 0) {
        begin_area(first->second);
        job.k = 0;
        job.state = 1;
        return false;
    }
    if (job.state == 1) {
        auto area = std::next(first, job.k);
        while (area != last) {
            uint32_t from = 0, to = 0;
            if (next_crossing_link(job, area->second.corner_positions, false, from, to)) {
                OverlapQuery query = make_shape_query("NavGraph::remove_dynamic");
                if (shape_cast(query, _nodes[from].position, _nodes[to].position, true)) {
                    _nodes[from].clear_link_flags(to, NAV_LINK_AREA);
                    _nodes[to].clear_link_flags(from, NAV_LINK_AREA);
                }
                return false;
            }
            ++job.k;
            if (++area != last)
                begin_area(area->second);
        }
        job.state = 2;
        return false;
    }
    _areas.erase(first, last);
    return true;
}
