// The sound world's five hooks: occlusion rays of the ray type "sound"
// through the physics scene, and the slot masks the world keeps with them.
#include "application.h"

#include "physics/bodies/body.h"
#include "physics/physicssettings.h"
#include "physics/queries/raycast_query.h"
#include "world/slot_mask.h"
#include "world/unit.h"

#include "openal/world/occlusion_manager.h"

namespace {

const char* const OCCLUSION_LABEL = "Sound::Occlusion";

uint32_t sound_ray_types() {
    // Looked up once: a name not yet known becomes a new ray type.
    static uint32_t types = 0;
    static bool known = false;
    if (!known) {
        PhysicsSettings* settings = PhysicsSettings::instance();
        if (!settings) return 1;
        types = settings->ray_type_mask("sound");
        known = true;
    }
    return types;
}

void prepare(RaycastQuery& query, void* mask, void* ignored_unit) {
    if (mask) query.slot_mask() = *static_cast<SlotMask*>(mask);
    query._ray_types = sound_ray_types();
    query._label = OCCLUSION_LABEL;
    // Sound objects keep the unit by its script reference.
    if (Unit* unit = dynamic_cast<Unit*>(static_cast<kvl::ScriptReferenceBase*>(ignored_unit)))
        query._ignore_units.push_back(unit);
}

openal::OcclusionRayResult result_of(const RaycastHit& hit) {
    openal::OcclusionRayResult result;
    if (!hit.hit) return result;
    result.hit = 1;
    if (hit.body) result.material = hit.body->body_name();
    result.distance = hit.distance;
    return result;
}

} // namespace

openal::OcclusionHooks Application::sound_occlusion_hooks() {
    openal::OcclusionHooks hooks;
    hooks.ray = [](openal::OcclusionRayResult& out, void* mask, const kvl::Vector3& from, const kvl::Vector3& to,
                   void* ignored_unit) {
        RaycastQuery query;
        prepare(query, mask, ignored_unit);
        out = result_of(query.cast(from, to));
    };
    hooks.ray_all = [](std::vector<openal::OcclusionRayResult>& out, void* mask, const kvl::Vector3& from,
                       const kvl::Vector3& to, void* ignored_unit) {
        RaycastQuery query;
        prepare(query, mask, ignored_unit);
        query._all_hits = true;
        query.cast(from, to);
        out.clear();
        for (const RaycastHit& hit : query._hits) out.push_back(result_of(hit));
    };
    hooks.new_mask = []() -> void* { return new SlotMask(SlotMask::all()); };
    hooks.delete_mask = [](void* mask) { delete static_cast<SlotMask*>(mask); };
    hooks.mask_from_script = [](void* mask, lua_State* L, int first, int last) {
        *static_cast<SlotMask*>(mask) = SlotMask::from_script_arguments(L, first, last);
    };
    return hooks;
}
