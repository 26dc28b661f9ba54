// The capsule mover's sweeps and what it does with their hits: slides
// along walls while standing, bounces in the air, steps vertically to find
// the floor.
#include "physics/bodies/body.h"
#include "physics/movers/default_physx_mover.h"
#include "physics/queries/raycast_debug.h"
#include "physics/scene.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
namespace capsule_sweep_detail {

void check_nice(const kvl::Vector3& v, int line, const char* expression) {
    if (!kvl::nice(v))
        kvl::throw_check_failure(KVL_SOURCE_PATH, line, expression, kvl::to_text(v));
}

kvl::Vector3 from_nx(const NxVec3& v) { return {v.x, v.y, v.z}; }

// The sweeps' debug lines: each move in blue, each contact's normal in red.
constexpr uint32_t move_colour = 0xFF0000FFu;
constexpr uint32_t normal_colour = 0xFFFF0000u;

kvl::LineObject3D* sweep_lines() {
    thread_local DebugFlagWatch show_collision_mover_flag("show_collision_mover");
    return show_collision_mover_flag.on() ? raycast_line_object(0) : nullptr;
}

} // namespace capsule_sweep_detail
} // namespace

NxCapsule mover_capsule(const kvl::Vector3& centre, float radius, float height) {
    const NxVec3 c{centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f};
    const NxVec3 half{0.0f, 0.0f, height * 0.005f};
    return NxCapsule(c - half, c + half, radius * 0.01f);
}

SweepHit DefaultPhysXMover::no_hit(const kvl::Vector3& start, const kvl::Vector3& target) const {
    if (kvl::LineObject3D* lines = capsule_sweep_detail::sweep_lines())
        lines->add_line(start, target, capsule_sweep_detail::move_colour);
    SweepHit hit;
    hit.position = target;
    return hit;
}

bool DefaultPhysXMover::classify_floor(const kvl::Vector3& n, const ps3_name_collision::Body* body) {
    const float f = body && body->body_template().has_walk_angle ? body->body_template().cos_walk_angle : _floor_cos;
    const float low = std::min(f, _hard_floor_cos), high = std::max(f, _hard_floor_cos);
    if (n.z <= low) {
        _floor_timer += 2.0f * _dt;
        return false;
    }
    if (n.z > high) {
        _floor_timer = std::clamp(_floor_timer - _dt, 0.0f, 1.0f);
        return true;
    }
    // Between the two limits the ground holds for a while: the steeper, the
    // shorter.
    _floor_timer += (1.0f + (n.z - low) / (high - low)) * _dt;
    return _floor_timer <= _floor_timer_limit;
}

SweepHit DefaultPhysXMover::sweep(const kvl::Vector3& start, const kvl::Vector3& target, bool vertical_jitter) {
    using capsule_sweep_detail::from_nx;
    using ps3_name_collision::Body;
    if (start == target)
        return no_hit(start, target);
    const float len = (target - start).length();
    const kvl::Vector3 dir = len < 0.0001f ? kvl::Vector3(0.0f, 0.0f, 0.0f) : (target - start) / len;
    // A straight vertical sweep is nudged sideways, so that it does not run
    // exactly down an edge between two shapes.
    const float jitter = std::clamp(0.1f + 0.15f * len, 0.2f, 1.0f);
    kvl::Vector3 end = target;
    if (vertical_jitter && target.x == start.x && target.y == start.y)
        end += kvl::Vector3(jitter, jitter, 0.0f);
    PhysicsScene* scene = physics_scene();
    if (!scene || !scene->scene())
        return no_hit(start, target);
    NxSweepQueryHit hits[100];
    NxGroupsMask mask;
    mask.bits0 = 2;
    const kvl::Vector3 motion = (end - start) * 0.01f;
    const NxU32 count = scene->scene()->linearCapsuleSweep(capsule_at(start), {motion.x, motion.y, motion.z},
                                                          NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr,
                                                          100, hits, nullptr, 0xFFFFFFFFu, &mask);
    const NxSweepQueryHit* best = nullptr;
    Body* best_body = nullptr;
    for (NxU32 i = 0; i < count; ++i) {
        if (!hits[i].hitShape)
            continue;
        Body* body = static_cast<Body*>(hits[i].hitShape->getActor().userData);
        if (!body || (body->body_template().flags & body_flags::MOVER_CALLBACK) || _touched_bodies.count(body))
            continue;
        if (!best || hits[i].t < best->t) {
            best = &hits[i];
            best_body = body;
        }
    }
    if (!best)
        return no_hit(start, target);
    float t = best->t;
    if (t < 0.0f) {
        if (!(t > -0.1f))
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "hit.t > -0.1f",
                                     "Unexpected hit.t < -0.1f: " + std::to_string(t));
        t = 0.0f;
    }
    if (t >= 1.0f)
        return no_hit(start, target);
    SweepHit hit;
    hit.hit = true;
    hit.body = best_body;
    hit.point = from_nx(best->point) * 100.0f;
    hit.normal = from_nx(best->normal);
    if (!kvl::nice(hit.normal))
        hit.normal = kvl::normalized_or_zero(start - target);
    hit.t = t;
    hit.position = start + (target - start) * t - dir * std::min(len, 0.2f);
    hit.floor = classify_floor(hit.normal, best_body);
    if (kvl::LineObject3D* lines = capsule_sweep_detail::sweep_lines()) {
        lines->add_line(hit.point, hit.point + hit.normal * _radius, capsule_sweep_detail::normal_colour);
        lines->add_line(start, hit.position, capsule_sweep_detail::move_colour);
    }
    return hit;
}

void DefaultPhysXMover::slide(kvl::Vector3& p, const kvl::Vector3& d) {
    using capsule_sweep_detail::check_nice;
    check_nice(p, __LINE__, "nice(current)");
    check_nice(d, __LINE__, "nice(delta)");
    kvl::Vector3 remaining = d;
    std::vector<kvl::Vector3> normals;
    for (int i = 0;; ++i) {
        const kvl::Vector3 target = p + remaining;
        check_nice(target, __LINE__, "nice(target)");
        const SweepHit hit = sweep(p, target, true);
        p = hit.position;
        check_nice(p, __LINE__, "nice(current)");
        if (!hit.hit)
            break;
        remaining = target - p;
        kvl::Vector3 n = hit.normal;
        // What is not floor stands as a vertical wall unless the mover rises.
        if (!hit.floor && _velocity.z <= 0.0f) {
            remaining.z = 0.0f;
            n = kvl::normalized_or_zero({n.x, n.y, 0.0f});
        }
        normals.push_back(n);
        if (hit.body)
            on_contact(hit);
        for (int pass = 0; pass < 5; ++pass) {
            bool clipped = false;
            for (const kvl::Vector3& each : normals) {
                const float along = kvl::dot(each, remaining);
                if (along < 0.0001f && each.lensqr() > 0.0f) {
                    remaining -= each * along;
                    clipped = true;
                }
            }
            if (!clipped)
                break;
        }
        check_nice(remaining, __LINE__, "nice(delta)");
        if (!(kvl::dot(d, remaining) > 0.0f && i + 1 < _iterations))
            break;
    }
    check_nice(p, __LINE__, "nice(current)");
}

void DefaultPhysXMover::bounce(kvl::Vector3& p, const kvl::Vector3& d) {
    using capsule_sweep_detail::check_nice;
    check_nice(p, __LINE__, "nice(current)");
    check_nice(d, __LINE__, "nice(delta)");
    const float e = _bounce;
    kvl::Vector3 remaining = d;
    for (int i = 0; i < _iterations; ++i) {
        const kvl::Vector3 target = p + remaining;
        check_nice(target, __LINE__, "nice(target)");
        const SweepHit hit = sweep(p, target, true);
        p = hit.position;
        check_nice(p, __LINE__, "nice(current)");
        if (!hit.hit)
            break;
        if (hit.body)
            on_contact(hit);
        remaining = target - p;
        const kvl::Vector3& n = hit.normal;
        const float b = kvl::dot(n, remaining);
        remaining = remaining - n * b + n * (b < 0.0f ? -e * b : b);
        const float v = kvl::dot(n, _velocity);
        _velocity = _velocity - n * v + n * (v < 0.0f ? -e * v : v);
        check_nice(remaining, __LINE__, "nice(delta)");
    }
    check_nice(p, __LINE__, "nice(current)");
}

void DefaultPhysXMover::vertical_step(kvl::Vector3& p, const kvl::Vector3& d) {
    using capsule_sweep_detail::check_nice;
    check_nice(p, __LINE__, "nice(current)");
    check_nice(d, __LINE__, "nice(delta)");
    _was_standing = _standing;
    _standing = _floor_contact;
    kvl::Vector3 remaining = d;
    for (int i = 0; i < _iterations; ++i) {
        const kvl::Vector3 target = p + remaining;
        check_nice(target, __LINE__, "nice(target)");
        SweepHit hit;
        if (_high_quality && target.x == p.x && target.y == p.y && target.z != p.z) {
            // Both sweeps, the one that stops first kept: the jitter must not
            // let the mover sink past an edge.
            const SweepHit jittered = sweep(p, target, true);
            const SweepHit straight = sweep(p, target, false);
            const bool down = target.z < p.z;
            const bool jittered_first =
                down ? jittered.position.z > straight.position.z : jittered.position.z < straight.position.z;
            hit = jittered_first ? jittered : straight;
        } else {
            hit = sweep(p, target, true);
        }
        p = hit.position;
        check_nice(p, __LINE__, "nice(current)");
        if (!hit.hit)
            break;
        remaining = target - p;
        const kvl::Vector3& n = hit.normal;
        if (!hit.floor) {
            remaining -= n * kvl::dot(n, remaining);
            const float v = kvl::dot(n, _velocity);
            if (v < 0.0f)
                _velocity -= n * v;
            check_nice(remaining, __LINE__, "nice(delta)");
            continue;
        }
        _standing = true;
        _standing_normal = n;
        _standing_body.set(hit.body);
        take_surface_velocity(hit);
        on_landing(hit);
        break;
    }
    check_nice(p, __LINE__, "nice(current)");
}
