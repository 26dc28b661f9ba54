#pragma once
// What the camera controllers ask of the physics scene: the "camera" ray
// types, all-hits casts, and the thin capsule sweeps of the collision-keeping
// kinds. Positions are centimetres; the scene gets metres.
#include "physics/queries/raycast_query.h"

#include "platform/physics/nx_scene.h"

#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace target_camera {

// The include mask of the ray type "camera"; looked up in the physics
// settings once and kept while the same settings hold that name there.
uint32_t camera_ray_types();

// Every hit of the query's cast from from to to, by ascending distance.
std::vector<RaycastHit> camera_cast_all(RaycastQuery& query, const kvl::Vector3& from, const kvl::Vector3& to);

inline constexpr int32_t CAMERA_SWEEP_HITS = 20;
using CameraSweepHits = std::array<NxSweepQueryHit, CAMERA_SWEEP_HITS>;

// Sweeps the capsule p0-p1 of radius 15 along motion against statics and
// dynamics of the active groups 35; every hit up to the buffer's size. The
// hits' points come back in centimetres. 0 without a physics scene.
int32_t camera_capsule_sweep(const kvl::Vector3& p0, const kvl::Vector3& p1, const kvl::Vector3& motion,
                             CameraSweepHits& hits);

// A hit point of a sweep, in centimetres.
kvl::Vector3 camera_sweep_point(const NxSweepQueryHit& hit);
kvl::Vector3 camera_sweep_normal(const NxSweepQueryHit& hit);

// Sorted unit names and unit type names whose bodies the sweeps ignore.
struct CameraIgnoreLists {
    std::vector<std::string> units;
    std::vector<std::string> unit_types;

    // Whether the hit shape's body belongs to a listed unit or unit type.
    bool ignores(const NxSweepQueryHit& hit) const;
};

// The words of text split at blanks, tabs and newlines, sorted.
std::vector<std::string> camera_name_list(const std::string& text);

} // namespace target_camera
