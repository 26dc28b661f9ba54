#include "navigation/navgraph.h"

#include "physics/bodies/body.h"
#include "physics/queries/raycast_query.h"

#include <cfloat>
#include <cmath>

namespace nav_clearance {

constexpr float TINY = 0.0001f;

bool is_zero(const kvl::Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A unit vector perpendicular to u: the two largest components swapped, one
// of them negated, the smallest set to 0.
kvl::Vector3 perpendicular(const kvl::Vector3& u) {
    const float ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
    kvl::Vector3 side;
    if (ax <= ay && ax <= az)
        side = {0.0f, -u.z, u.y};
    else if (ay <= ax && ay <= az)
        side = {-u.z, 0.0f, u.x};
    else
        side = {-u.y, u.x, 0.0f};
    return kvl::normalized_or_zero(side);
}

float walk_slope_cosine() {
    static const float cosine = std::cos(NavGraph::WALK_SLOPE_DEGREES * 0.017453292f);
    return cosine;
}

} // namespace nav_clearance

bool NavGraph::shape_cast(OverlapQuery& query, const kvl::Vector3& a, const kvl::Vector3& b, bool rounded) const {
    const kvl::Vector3 d = b - a;
    const float length = d.length();
    kvl::Vector3 u = length < nav_clearance::TINY ? kvl::Vector3{0.0f, 0.0f, 0.0f} : d / length;
    if (nav_clearance::is_zero(u))
        u = {0.0f, 1.0f, 0.0f};
    const float r = _sphere_cast_radius;
    kvl::Vector3 side, up;
    float third_extent = (_ray_height_high - _ray_height_low) / 2.0f + r;
    if (std::fabs(u.z) <= 0.9f) {
        up = kvl::normalized_or_zero({-u.z * u.x, -u.z * u.y, 1.0f - u.z * u.z});
        side = kvl::cross(u, up);
    } else {
        side = nav_clearance::perpendicular(u);
        up = kvl::normalized_or_zero(kvl::cross(u, side));
        third_extent = r;
    }
    query._kind = rounded ? OVERLAP_ROUNDED_BOX : OVERLAP_OBB;
    query._centre = {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z + _ray_height_low + _ray_height_high) / 2.0f};
    query._rotation = {side, u, up};
    query._extents = {r, length / 2.0f, third_extent};
    return !query.run();
}

bool NavGraph::step_test(RaycastQuery& query, const kvl::Vector3& a, const kvl::Vector3& b) const {
    query._sphere_cast_radius = _walk_radius;
    float last = a.z + _walk_radius;
    const float samples = (b - a).length() / _walk_step + 2.0f;
    // A spacing of 0 (or a non-finite point) leaves nothing to sample: the
    // ground cannot be judged, so it does not pass.
    if (!(samples < 16777216.0f))
        return false;
    const int32_t n = static_cast<int32_t>(samples);
    if (n <= 0)
        return true;
    for (int32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n + 1);
        const kvl::Vector3 p = a * (1.0f - t) + b * t;
        const float top = p.z + _ray_height_low;
        const RaycastHit hit = query.cast({p.x, p.y, top}, {p.x, p.y, top - STEP_PROBE});
        if (!hit.hit)
            return false;
        float h = hit.position.z;
        if (p.z - (h - _walk_radius) > _walk_max_drop)
            return false;
        if (i == n - 1)
            h = b.z + _walk_radius;
        const float rise = h - last;
        if (rise > _walk_max_up || rise < -_walk_max_drop)
            return false;
        float limit = nav_clearance::walk_slope_cosine();
        if (hit.body && hit.body->body_template().has_walk_angle)
            limit = hit.body->body_template().cos_walk_angle;
        if (hit.normal.z >= limit)
            last = h;
    }
    return true;
}

bool NavGraph::can_link(uint32_t a, uint32_t b) const {
    if (_nodes[a].full() || _nodes[b].full())
        return false;
    OverlapQuery shape = make_shape_query("NavGraph::can_link");
    RaycastQuery ray;
    make_ray_query(ray, "NavGraph::can_link", true);
    const kvl::Vector3& pa = _nodes[a].position;
    const kvl::Vector3& pb = _nodes[b].position;
    return shape_cast(shape, pa, pb, true) && step_test(ray, pa, pb);
}

float NavGraph::direction_cover(uint32_t a, uint32_t b) const {
    const NavNode& node = _nodes[a];
    const kvl::Vector3 u = kvl::normalized_or_zero(_nodes[b].position - node.position);
    const kvl::Vector3 ab = _nodes[b].position - node.position;
    const float reach = kvl::dot(ab, ab);
    if (node.link_count == 0)
        return -1.0f;
    float best = -FLT_MAX;
    float result = -1.0f;
    for (uint32_t s = 0; s < node.link_count; ++s) {
        const kvl::Vector3 am = _nodes[node.links[s].target].position - node.position;
        if (kvl::dot(am, am) > reach)
            continue;
        const float c = kvl::dot(u, kvl::normalized_or_zero(am));
        if (c > best) {
            best = c;
            result = c;
        }
    }
    return result;
}
