// The light assignment at the end of a culling query: the lit objects are
// paired with the dynamic light boxes every query, the moved ones with the
// static boxes; the lights found are classified into each object's light
// list, the dynamic ones sorted by strength into its slots.
#include "culling/culling_manager.h"

#include "korvelx/scene/light.h"
#include "korvelx/scene/light_list.h"

#include <algorithm>
#include <cfloat>

using culling_manager::LightList;

namespace {

// A light with a shadow takes a shadow slot instead of an ordinary one.
bool has_shadow(const kvl::Light& light) { return (light.flags() & kvl::Light::SHADOW_CASTER) != 0; }

// Files the light into the list by its type: the spot and clipped kinds
// reach only one side of their z axis, the ambient cube fills the three
// nearest slots.
void classify(kvl::Light& light, LightList& list) {
    const kvl::Vector3 p = list.owner ? list.owner->render_world_transform().translation() : kvl::Vector3{};
    const kvl::Matrix4& light_world = light.render_world_transform();
    const kvl::Vector3 q = light_world.translation();
    const kvl::Vector3 offset{p.x - q.x, p.y - q.y, p.z - q.z};
    const float d2 = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    const kvl::Vector3 z = light_world.row(2);
    const float side = offset.x * z.x + offset.y * z.y + offset.z * z.z;
    const kvl::LightDerived& derived = light.render_derived();

    const auto candidate = [&] {
        const float a = d2 - (derived.far_range_squared + list.radius_squared);
        if (a < 0.0f)
            list.candidates.push_back({&light, -(derived.total_intensity * a)});
    };
    switch (light.render_kind()) {
    case kvl::Light::AMBIENT_CUBE: {
        const float key = -d2;
        for (LightList::KeyedLight& slot : list.nearest)
            if (slot.key < key) {
                slot = {&light, key};
                break;
            }
        break;
    }
    case kvl::Light::OMNI:
        candidate();
        break;
    case kvl::Light::SPOT:
        if (-side >= 0.0f)
            candidate();
        break;
    case kvl::Light::CLIPPED_OMNI:
        if (side >= 0.0f)
            candidate();
        break;
    default:
        break;
    }
}

} // namespace

void CullingManager::assign_lights(std::vector<kvl::SphereBoundsEntry>& lit, std::vector<kvl::SphereBoundsEntry>& moved,
                                   const culling_manager::LightBoxState& lights) {
    _dynamically_lit.clear();
    if (!lit.empty() && !lights.dynamic_boxes.empty()) {
        assign_dynamic_lights(lit, lights);
    } else {
        // Without dynamic boxes the slots of the last assignment may name
        // lights that are gone: the lit objects draw with none.
        for (kvl::SphereBoundsEntry& entry : lit)
            if (LightList* list = entry.light_list) {
                list->ordinary_count = 0;
                list->shadow_count = 0;
            }
    }
    if (!moved.empty() && !lights.static_boxes.empty())
        assign_static_lights(moved, lights);
}

void CullingManager::assign_dynamic_lights(std::vector<kvl::SphereBoundsEntry>& lit,
                                           const culling_manager::LightBoxState& lights) {
    _dynamic_pairs.clear();
    _complete_pruner.run(lit, lights.dynamic_boxes, _dynamic_pairs);
    for (const culling_manager::Pair& pair : _dynamic_pairs)
        lit[pair.first].lights.push_back(lights.dynamic_boxes[pair.second].light);

    for (kvl::SphereBoundsEntry& entry : lit) {
        LightList* list = entry.light_list;
        if (!list)
            continue;
        list->candidates.clear();
        list->ordinary_count = 0;
        list->shadow_count = 0;
        for (kvl::Light* light : entry.lights)
            classify(*light, *list);
        _dynamically_lit.push_back(list);
        if (list->candidates.empty())
            continue;
        // Equal keys keep the order the pairs found them in.
        std::stable_sort(list->candidates.begin(), list->candidates.end(),
                         [](const LightList::KeyedLight& a, const LightList::KeyedLight& b) { return a.key > b.key; });
        for (const LightList::KeyedLight& candidate : list->candidates) {
            if (has_shadow(*candidate.light)) {
                if (list->shadow_count < LightList::SHADOW_SLOTS)
                    list->shadow[list->shadow_count++] = candidate.light;
            } else if (list->ordinary_count < LightList::ORDINARY_SLOTS) {
                list->ordinary[list->ordinary_count++] = candidate.light;
            }
        }
    }
    std::sort(_dynamically_lit.begin(), _dynamically_lit.end());
}

void CullingManager::assign_static_lights(std::vector<kvl::SphereBoundsEntry>& moved,
                                          const culling_manager::LightBoxState& lights) {
    _static_pairs.clear();
    _incremental_pruner.set_objects(moved);
    _incremental_pruner.run(_static_pairs);
    for (const culling_manager::Pair& pair : _static_pairs)
        if (pair.second < lights.static_boxes.size())
            moved[pair.first].lights.push_back(lights.static_boxes[pair.second].light);

    for (kvl::SphereBoundsEntry& entry : moved) {
        LightList* list = entry.light_list;
        if (!list)
            continue;
        // The candidates of an object this assignment did not light are
        // what its last moves appended: without this they would grow by its
        // static lights at every move.
        if (!std::binary_search(_dynamically_lit.begin(), _dynamically_lit.end(), list))
            list->candidates.clear();
        for (LightList::KeyedLight& slot : list->nearest)
            slot = {nullptr, -FLT_MAX};
        --list->version();
        for (kvl::Light* light : entry.lights)
            classify(*light, *list);
    }
}
