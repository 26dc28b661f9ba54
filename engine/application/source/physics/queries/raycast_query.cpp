#include "physics/queries/raycast_query.h"

#include "physics/bodies/body.h"
#include "physics/physicssettings.h"
#include "physics/queries/raycast_debug.h"
#include "physics/scene.h"
#include "world/world.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/script/binding/convert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float raycast_two_pi = 6.2831855f;
constexpr uint32_t raycast_white = 0xFFFFFFFFu;

NxVec3 raycast_nx(const kvl::Vector3& v, float scale = 0.01f) { return {v.x * scale, v.y * scale, v.z * scale}; }

NxScene* raycast_scene() {
    World* world = World::instance();
    PhysicsScene* scene = world ? world->physics_scene() : nullptr;
    return scene ? scene->scene() : nullptr;
}

// Draws a trajectory or polyline piece: to the hit, or the piece with a tick
// at its end.
void raycast_draw_piece(kvl::LineObject3D* lines, const kvl::Vector3& p, const kvl::Vector3& next,
                        const RaycastHit& hit) {
    if (!lines)
        return;
    if (hit.hit) {
        lines->add_line(p, hit.position, raycast_white);
        return;
    }
    lines->add_line(p, next, raycast_white);
    lines->add_line(next + kvl::Vector3(0, 0, 10), next - kvl::Vector3(0, 0, 10), raycast_white);
}

bool raycast_ballistics_shown = false;

} // namespace

RaycastQuery::~RaycastQuery() = default;

RaycastHit RaycastQuery::cast(const kvl::Vector3& from, const kvl::Vector3& to) {
    if (&from != &_from)
        _from = from;
    if (&to != &_to)
        _to = to;
    _kind = RAYCAST_SEGMENT;
    return execute();
}

RaycastHit RaycastQuery::execute() {
    if (_disabled)
        return RaycastHit();
    if (_kind == RAYCAST_TRAJECTORY)
        return cast_trajectory();
    if (_kind == RAYCAST_POINTS)
        return cast_points();
    return cast_segment(_from, _to);
}

std::vector<int32_t> RaycastQuery::bundle_rings(int32_t n) {
    if (n <= 7)
        return {1, n - 1};
    const int32_t k = std::max((n - 1) / 3, 3);
    return {1, k, n - k - 1};
}

RaycastHit RaycastQuery::cast_segment(const kvl::Vector3& from, const kvl::Vector3& to) {
    _result.hit = false;
    _result.from = from;
    _result.to = to;
    const float length = (to - from).length() * 0.01f;
    if (!(length > 0.0f))
        return _result;
    const kvl::Vector3 d = kvl::normalized_or_zero(to - from);
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        return _result;
    NxScene* scene = raycast_scene();
    if (!scene)
        return _result;
    const bool report_passed = _passed.can_deref();
    // Each piece reports its own hits: the lists of an earlier piece of a
    // trajectory or polyline are not handed out again.
    _report._passed_hits.clear();
    _report._hits.clear();
    _report.reset(this, report_passed, _all_hits, from, to);
    NxGroupsMask groups;
    const NxGroupsMask* mask = nullptr;
    if (PhysicsSettings* settings = PhysicsSettings::instance()) {
        std::array<uint32_t, 4> words{};
        settings->ray_groups_mask(_ray_types, slot_mask(), words);
        groups = NxGroupsMask{words[0], words[1], words[2], words[3]};
        mask = &groups;
    }
    if (_sphere_cast_radius == 0.0f || _bundle == 1)
        scene->raycastAllShapes(NxRay(raycast_nx(from), raycast_nx(d, 1.0f)), _report, NX_ALL_SHAPES, 0x23, length,
                                0xFFFFFFFFu, mask);
    else if (_bundle > 0)
        cast_bundle(*scene, mask, from, to, d, length, report_passed);
    else
        cast_sweep(*scene, mask, from, to, d, length, report_passed);

    collect_results(from, to, d);
    return _result;
}

void RaycastQuery::cast_bundle(NxScene& scene, const NxGroupsMask* mask, const kvl::Vector3& from,
                               const kvl::Vector3& to, const kvl::Vector3& d, float length, bool report_passed) {
    const float r = _sphere_cast_radius;
    const std::vector<int32_t> rings = bundle_rings(_bundle);
    const kvl::Vector3 a = std::fabs(d.z) < 0.98f ? kvl::Vector3(0, 0, 1) : kvl::Vector3(1, 0, 0);
    const kvl::Vector3 u = kvl::normalized_or_zero(a - d * kvl::dot(a, d));
    const kvl::Vector3 w = kvl::cross(d, u);
    _reports.clear();
    const size_t m = rings.size();
    for (size_t i = 0; i < m; ++i) {
        const float ring_radius = static_cast<float>(i) * r / static_cast<float>(m - 1);
        const float rest = r * r - ring_radius * ring_radius;
        const float depth = rest > 0.0f ? std::sqrt(rest) : 0.0f;
        const int32_t c = rings[i];
        for (int32_t j = 0; j < c; ++j) {
            const float angle = (static_cast<float>(j) + 0.5f) * raycast_two_pi / static_cast<float>(c);
            const kvl::Vector3 offset = (u * std::cos(angle) + w * std::sin(angle)) * ring_radius;
            _reports.emplace_back(this, report_passed, _all_hits, from + offset, to + offset);
            ScriptRaycastReport& report = _reports.back();
            report._bundle_offset = offset;
            report._bundle_depth = depth;
            scene.raycastAllShapes(NxRay(raycast_nx(from + offset), raycast_nx(d, 1.0f)), report, NX_ALL_SHAPES,
                                   0x23, length, 0xFFFFFFFFu, mask);
        }
    }
}

void RaycastQuery::cast_sweep(NxScene& scene, const NxGroupsMask* mask, const kvl::Vector3& from,
                              const kvl::Vector3& to, const kvl::Vector3& d, float length, bool report_passed) {
    _reports.resize(1);
    ScriptRaycastReport& axis = _reports[0];
    axis._passed_hits.clear();
    axis._hits.clear();
    axis.reset(this, report_passed, _all_hits, from, to);
    scene.raycastAllShapes(NxRay(raycast_nx(from), raycast_nx(d, 1.0f)), axis, NX_ALL_SHAPES, 0x23, length,
                           0xFFFFFFFFu, mask);
    const NxCapsule capsule(raycast_nx(from), raycast_nx(from), _sphere_cast_radius * 0.01f);
    _sweep_hits.fill(NxSweepQueryHit());
    _sweep_hit_count = static_cast<int32_t>(
        scene.linearCapsuleSweep(capsule, raycast_nx(to - from), NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS,
                                 nullptr, SWEEP_HITS, _sweep_hits.data(), nullptr, 0x23, mask));
}

void RaycastQuery::collect_results(const kvl::Vector3& from, const kvl::Vector3& to, const kvl::Vector3& d) {
    const float full = (to - from).length();
    const bool thin = _sphere_cast_radius == 0.0f || _bundle == 1;
    if (!thin && _bundle <= 0) {
        _report.onEvent(static_cast<NxU32>(_sweep_hit_count), _sweep_hits.data());
        const ScriptRaycastReport& axis = _reports[0];
        const float r = _sphere_cast_radius;
        // A thin object the sweep missed: the axis hit, pulled back by the radius.
        if (axis._has_hit && (!_report._has_hit || (_report._closest.position - from).length() >
                                                         (axis._closest.position - from).length() - r)) {
            _report = axis;
            kvl::Vector3& position = _report._closest.position;
            position = from + d * std::clamp((position - from).length() - r, 0.0f, full);
            _report._closest.hit_position = position;
        }
    } else if (!thin) {
        for (const ScriptRaycastReport& ray : _reports) {
            if (!ray._has_hit || (_report._has_hit && !(_report._closest_fraction > ray._closest_fraction)))
                continue;
            _report = ray;
            kvl::Vector3& position = _report._closest.position;
            position -= ray._bundle_offset;
            position = from + d * std::clamp((position - from).length() - ray._bundle_depth, 0.0f, full);
            _report._closest.hit_position = position;
        }
    }

    if (!_report._passed_hits.empty())
        call_passed(d);

    if (_all_hits) {
        std::vector<ReportHit> hits = _report._hits;
        std::stable_sort(hits.begin(), hits.end(),
                         [](const ReportHit& a, const ReportHit& b) { return a.fraction < b.fraction; });
        for (const ReportHit& each : hits)
            _hits.push_back(hit_of(each));
    }
    if (_report._has_hit)
        _result = hit_of(_report._closest);
}

RaycastHit RaycastQuery::hit_of(const ReportHit& each) const {
    RaycastHit hit = _result;
    hit.hit = true;
    hit.body = each.body;
    hit.unit = each.body ? each.body->unit() : nullptr;
    hit.distance = (each.position - _result.from).length();
    hit.fraction = hit.distance / (_result.to - _result.from).length();
    hit.position = each.position;
    hit.hit_position = each.hit_position;
    hit.normal = each.normal;
    hit.shape = each.shape;
    return hit;
}

RaycastHit RaycastQuery::cast_trajectory() {
    thread_local DebugFlagWatch show_ballistics_flag("show_ballistics");
    const bool shown = show_ballistics_flag.on();
    kvl::LineObject3D* lines = raycast_line_object(2);
    if (!shown && raycast_ballistics_shown && lines)
        lines->clear();
    raycast_ballistics_shown = shown;
    if (!(_range > 0.0f))
        return RaycastHit();
    kvl::Vector3 p = _from;
    kvl::Vector3 v = _velocity;
    float remaining = _range;
    float tolerance = 12.0f;
    do {
        const kvl::Vector3 a = (_wind_speed - v) * _drag + _gravity;
        const float speed_squared = v.lensqr();
        const kvl::Vector3 bend = speed_squared == 0.0f ? a : a - v * (kvl::dot(a, v) / speed_squared);
        const float t_end = remaining / std::sqrt(speed_squared);
        const float bend_length = bend.length();
        const float t_bend = bend_length == 0.0f ? FLT_MAX : std::sqrt(2.0f * tolerance / bend_length);
        const float t = t_bend > t_end ? t_end : t_bend;
        const kvl::Vector3 next = p + v * t + a * (0.5f * t * t);
        // Standing still with nothing pulling: the path goes nowhere.
        if (!kvl::nice(next))
            return RaycastHit();
        const kvl::Vector3 next_velocity = v + a * t;
        const RaycastHit hit = cast_segment(p, next);
        if (shown)
            raycast_draw_piece(lines, p, next, hit);
        if (hit.hit || t == t_end)
            return hit;
        remaining -= (next - p).length();
        p = next;
        v = next_velocity;
        tolerance *= 1.1f;
    } while (remaining > 0.0f);
    return RaycastHit();
}

RaycastHit RaycastQuery::cast_points() {
    thread_local DebugFlagWatch show_vector_casts_flag("show_vector_casts");
    const bool shown = show_vector_casts_flag.on();
    for (size_t i = 0; i + 1 < _points.size(); ++i) {
        RaycastHit hit = cast_segment(_points[i], _points[i + 1]);
        if (shown)
            raycast_draw_piece(raycast_timed_lines(), _points[i], _points[i + 1], hit);
        if (hit.hit) {
            hit.segment = static_cast<int32_t>(i);
            _result.segment = static_cast<int32_t>(i);
            return hit;
        }
    }
    return RaycastHit();
}
