#include "camera/camera_tools_pop.h"

#include "camera/camera_physics.h"
#include "camera/controllers/pop_controllers.h"
#include "world/unit.h"

#include "platform/physics/nx_shapes.h"

#include "korvelx/script/binding/reference_cast.h"

#include <algorithm>
#include <cmath>

namespace cameratools {

namespace camera_tools_detail {

NxVec3 to_scene(const kvl::Vector3& v) { return {v.x * 0.01f, v.y * 0.01f, v.z * 0.01f}; }

void prepare_query(RaycastQuery& query, const char* label, float radius) {
    query._ray_types = target_camera::camera_ray_types();
    query._sphere_cast_radius = radius;
    query._label = label;
}

} // namespace camera_tools_detail

void IgnoredUnits::set(lua_State* L, int index) {
    _handles.clear();
    if (!lua_istable(L, index))
        return;
    const int table = index > 0 ? index : lua_gettop(L) + index + 1;
    const int n = static_cast<int>(lua_objlen(L, table));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, table, i);
        _handles.emplace_back(kvl::script::reference_cast<Unit>(L, -1));
        lua_pop(L, 1);
    }
}

void IgnoredUnits::clean_into(RaycastQuery& query) {
    query._ignore_units.clear();
    for (size_t i = 0; i < _handles.size();) {
        if (Unit* unit = _handles[i].get()) {
            query._ignore_units.push_back(unit);
            ++i;
            continue;
        }
        _handles[i] = _handles.back();
        _handles.pop_back();
    }
}

kvl::Vector3 SmoothPopController::wanted_position(const kvl::Vector3& centre, const kvl::Vector3& position) const {
    return target_camera::smooth_pop(centre, position, extra_cast, indent, min_r, heading_rays, pitch_rays);
}

kvl::Vector3 SmootherPopController::wanted_position(const kvl::Vector3& centre, const kvl::Vector3& position) {
    const kvl::Vector3 v = position - centre;
    const float length = v.length();
    const kvl::Vector3 d = length < 0.0001f ? kvl::Vector3() : v / length;
    kvl::Vector3 candidate = position;
    float best = length;
    float radius = smooth_radius;
    for (;;) {
        const float used = std::max(radius, near_radius);
        RaycastQuery query;
        camera_tools_detail::prepare_query(query, "SmootherPopController", used);
        ignored.clean_into(query);
        const RaycastHit hit = query.cast(centre, candidate);
        if (!hit.hit)
            return candidate;
        if (used <= near_radius)
            return hit.position;
        const kvl::Vector3 to_hit = hit.hit_position - centre;
        float along = kvl::dot(to_hit, d);
        const float off = (to_hit - d * along).length();
        if (off >= near_radius)
            along = (off - near_radius) / (smooth_radius - near_radius) * (length - along) + along;
        if (along < best) {
            best = along;
            candidate = centre + d * along;
        }
        radius = std::min(off, used - 5.0f);
    }
}

float FastSmootherPopController::wanted_position(const kvl::Vector3& centre, const kvl::Vector3& position) {
    const float length = (position - centre).length();
    // No line of sight to shorten.
    if (length < 0.0001f)
        return 1.0f;
    RaycastQuery query;
    camera_tools_detail::prepare_query(query, "FastSmootherPopController", smooth_radius);
    ignored.clean_into(query);
    const std::vector<RaycastHit> hits = target_camera::camera_cast_all(query, centre, position);
    if (hits.empty())
        return 1.0f;

    const float step_limit = std::max(precision, MIN_PRECISION);
    float best = length;
    for (const RaycastHit& hit : hits) {
        if (!hit.shape)
            continue;
        float lo = near_radius;
        float hi = smooth_radius;
        float reach = 0.0f;
        if (step_limit < hi - lo) {
            int32_t steps = 0;
            do {
                const float middle = (lo + hi) * 0.5f;
                const NxCapsule capsule(camera_tools_detail::to_scene(centre), camera_tools_detail::to_scene(position),
                                        middle * 0.01f);
                if (hit.shape->checkOverlapCapsule(capsule))
                    hi = middle;
                else
                    lo = middle;
                reach = (lo - near_radius) / (smooth_radius - near_radius) * (length - hit.distance) + hit.distance;
            } while (hi - lo > step_limit && (!cull || reach < best) && ++steps < MAX_BISECTION_STEPS);
        }
        if (reach < best)
            best = reach;
    }
    return best / length;
}

} // namespace cameratools
