#include "camera/camera_physics.h"

#include "physics/bodies/body.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/world.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_shapes.h"

#include <algorithm>
#include <sstream>

namespace target_camera {

namespace camera_physics_detail {

struct CameraRayType {
    const PhysicsSettings* settings = nullptr;
    int32_t index = -1;
};

NxVec3 to_scene(const kvl::Vector3& v) { return {v.x * 0.01f, v.y * 0.01f, v.z * 0.01f}; }

bool listed(const std::vector<std::string>& names, const char* name) {
    return std::binary_search(names.begin(), names.end(), std::string(name));
}

} // namespace camera_physics_detail

uint32_t camera_ray_types() {
    static const kvl::idstring CAMERA("camera");
    static camera_physics_detail::CameraRayType kept;
    PhysicsSettings* settings = PhysicsSettings::instance();
    if (!settings)
        return 0;
    // New settings (a restart, or a test's own) number their types afresh.
    const auto& types = settings->ray_types();
    if (kept.settings != settings || kept.index < 0 || static_cast<size_t>(kept.index) >= types.size() ||
        types[static_cast<size_t>(kept.index)] != CAMERA) {
        kept.settings = settings;
        kept.index = settings->ray_type_index(CAMERA);
    }
    return 1u << kept.index;
}

std::vector<RaycastHit> camera_cast_all(RaycastQuery& query, const kvl::Vector3& from, const kvl::Vector3& to) {
    query._all_hits = true;
    query._hits.clear();
    query.cast(from, to);
    return query._hits;
}

int32_t camera_capsule_sweep(const kvl::Vector3& p0, const kvl::Vector3& p1, const kvl::Vector3& motion,
                             CameraSweepHits& hits) {
    using camera_physics_detail::to_scene;
    World* world = World::instance();
    PhysicsScene* physics = world ? world->physics_scene() : nullptr;
    NxScene* scene = physics ? physics->scene() : nullptr;
    hits.fill(NxSweepQueryHit());
    if (!scene)
        return 0;
    const NxCapsule capsule(to_scene(p0), to_scene(p1), 0.15f);
    return static_cast<int32_t>(scene->linearCapsuleSweep(capsule, to_scene(motion),
                                                          NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr,
                                                          CAMERA_SWEEP_HITS, hits.data(), nullptr, 35, nullptr));
}

kvl::Vector3 camera_sweep_point(const NxSweepQueryHit& hit) {
    return kvl::Vector3(hit.point.x, hit.point.y, hit.point.z) * 100.0f;
}

kvl::Vector3 camera_sweep_normal(const NxSweepQueryHit& hit) {
    return kvl::Vector3(hit.normal.x, hit.normal.y, hit.normal.z);
}

bool CameraIgnoreLists::ignores(const NxSweepQueryHit& hit) const {
    if (!hit.hitShape || (units.empty() && unit_types.empty()))
        return false;
    const auto* body = static_cast<const ps3_name_collision::Body*>(hit.hitShape->getActor().userData);
    const Unit* unit = body ? body->unit() : nullptr;
    if (!unit)
        return false;
    return camera_physics_detail::listed(units, unit->name().c_str()) ||
           camera_physics_detail::listed(unit_types, unit->type_name().c_str());
}

std::vector<std::string> camera_name_list(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream words(text);
    std::string word;
    // Blanks, tabs and newlines all end a word here.
    while (words >> word)
        names.push_back(word);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace target_camera
