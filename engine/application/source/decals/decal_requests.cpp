// Decal requests: projecting a decal onto the units around a position, and
// finding the decal material or the effect under a ray.
#include "decals/decal_manager.h"

#include "decals/decal_request.h"
#include "decals/decal_surface.h"
#include "korvelx/drawing/line_object3d.h"
#include "physics/queries/body_finder.h"
#include "physics/queries/raycast_query.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/utility/maths/shared_random.h"

#include <cmath>
#include <vector>

namespace decal_requests_detail {

// The units of a sphere query, kept until the query is over: projecting
// may spawn units, which must not happen inside the physics scene's walk.
class UnitList : public kvl::Collector<Unit*> {
public:
    void collect(Unit*& unit) override { units.push_back(unit); }
    std::vector<Unit*> units;
};

const std::vector<std::unique_ptr<DecalSurface>>* surfaces_of(const Unit& unit) {
    const SceneModel* model = unit.scene_model();
    return model ? &model->decal_surfaces() : nullptr;
}

} // namespace decal_requests_detail

namespace drd = decal_requests_detail;

DecalRequest::DecalRequest(DecalBestHit& best_hit)
    : best(&best_hit),
      seeds{kvl::next_random_state(), kvl::next_random_state(), kvl::next_random_state()} {}

kvl::Vector3 decal_math::perpendicular(const kvl::Vector3& k) {
    // L is the larger of x and y, S the other.
    const bool x_large = std::fabs(k.x) > std::fabs(k.y);
    const float kl = x_large ? k.x : k.y;
    const float ks = x_large ? k.y : k.x;
    float pl, ps, pz;
    if (std::fabs(k.z) < std::fabs(ks)) {
        pl = ks;
        ps = -kl;
        pz = 0.0f;
    } else {
        ps = 0.0f;
        pl = k.z;
        pz = -kl;
    }
    return x_large ? kvl::Vector3(pl, ps, pz) : kvl::Vector3(ps, pl, pz);
}

kvl::Vector3 decal_math::repaired_up(const kvl::Vector3& direction, const kvl::Vector3& up) {
    const kvl::Vector3 flat = up - direction * kvl::dot(direction, up);
    if (flat.lensqr() >= 0.0001f)
        return kvl::normalized_or_zero(flat);
    const kvl::Vector3 k = kvl::normalized_or_zero(direction);
    const kvl::Vector3 p = kvl::normalized_or_zero(perpendicular(k));
    const float angle = static_cast<float>(static_cast<double>(kvl::next_random_state()) * 6.283185307179586 /
                                           4294967296.0);
    return p * std::cos(angle) + kvl::cross(k, p) * std::sin(angle);
}

kvl::idstring DecalManager::project_decal(kvl::idstring name, const kvl::Vector3& position,
                                          const kvl::Vector3& direction, const kvl::Vector3& up,
                                          const kvl::Vector3& normal, const Unit* leave_out,
                                          const SlotMask& slot_mask) {
    DecalBestHit best;
    DecalRequest request(best);
    const float radius = extent(name) * 0.5f;
    if (_show_decals.on())
        if (kvl::LineObject3D* lines = raycast_line_object(0))
            lines->add_sphere(position, radius, 0xFFFFFFFFu, 20, 2);
    World* world = World::instance();
    if (!world)
        return kvl::idstring();
    BodyFinder finder;
    finder._unit_manager = &world->unit_manager();
    finder._slot_mask = slot_mask;
    finder._ignore_unit = const_cast<Unit*>(leave_out);
    finder._force_physics = true;
    // Every unit whose bodies the sphere touches: a large ground's centre
    // lies far outside the sphere of a decal on its edge. A name no decal
    // type gives a size (radius 0) keeps to units centred at the point.
    finder._intersect = radius > 0.0f;
    finder.set_sphere(position, radius);
    drd::UnitList found;
    finder.find_units(found);
    for (Unit* unit : found.units) {
        if (unit == leave_out)
            continue;
        const auto* surfaces = drd::surfaces_of(*unit);
        if (!surfaces)
            continue;
        for (const auto& surface : *surfaces) {
            const float distance = (unit->position() - position).length();
            if (!surface->default_material().empty() && distance < best.distance)
                best = {distance, surface->default_material()};
            surface->project(name, position, direction, up, normal, request);
        }
    }
    if (best.distance == NO_HIT || !find_material(best.material))
        return kvl::idstring();
    for (const DecalEffectEntry& entry : select_effect_entries(best.material, name, direction, normal))
        if (!entry.redirect.empty())
            return entry.redirect;
    return kvl::idstring();
}

kvl::idstring DecalManager::pick_material(Unit* unit, const kvl::Vector3& from, const kvl::Vector3& to,
                                          const SlotMask& slot_mask, bool& hit, kvl::Vector3& position,
                                          kvl::Vector3& normal) {
    kvl::LineObject3D* lines = _show_decals.on() ? raycast_line_object(0) : nullptr;
    if (!unit) {
        RaycastQuery query;
        query._label = "DecalManager::pick_material";
        query.slot_mask() = slot_mask;
        const RaycastHit ray = query.cast(from, to);
        hit = ray.hit;
        position = ray.hit_position;
        normal = ray.normal;
        if (lines) {
            if (ray.hit)
                lines->add_sphere(ray.hit_position, 10.0f, 0xFFFFFFFFu, 20, 2);
            else
                lines->add_line(from, to, 0xFF777777u);
        }
        if (!ray.unit)
            return kvl::idstring();
        unit = ray.unit;
    }
    if (lines)
        lines->add_line(from, to, 0xFF0000FFu);
    DecalRayHit best;
    if (const auto* surfaces = drd::surfaces_of(*unit))
        for (const auto& surface : *surfaces) {
            if (!surface->default_material().empty() && best.distance > 100000.0f) {
                best.distance = 100000.0f;
                best.material = surface->default_material();
            }
            surface->raycast(from, to, best);
        }
    if (best.distance < 10000.0f) {
        hit = true;
        position = best.position;
        normal = best.normal;
    }
    return best.material;
}

kvl::idstring DecalManager::pick_effect(kvl::idstring effect, Unit* unit, const kvl::Vector3& from,
                                        const kvl::Vector3& to, const SlotMask& slot_mask, bool& hit,
                                        kvl::Vector3& position, kvl::Vector3& normal) {
    const kvl::idstring material = pick_material(unit, from, to, slot_mask, hit, position, normal);
    if (material.empty() || !find_material(material))
        return kvl::idstring();
    const kvl::Vector3 d = kvl::normalized_or_zero(to - from);
    const kvl::Vector3 r = kvl::normalized_or_zero(from - to);
    for (const DecalEffectEntry& entry : select_effect_entries(material, effect, d, r))
        if (!entry.redirect.empty())
            return entry.redirect;
    return kvl::idstring();
}
