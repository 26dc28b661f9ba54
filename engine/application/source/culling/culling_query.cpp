// The visibility walk of a culling manager: the entries of a set tested
// against the camera's frustum, the occluders and (for shadow partitions) a
// sweep volume; nested sets of seen groups walked in turn; levels of detail
// chosen; the seen objects gathered for their light assignment.
#include "culling/culling_manager.h"
#include "culling/lod_renderable.h"

#include "korvelx/scene/light_list.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/renderable_object3d.h"

#include <algorithm>

using culling_manager::CullableObject;
using culling_manager::CullingSet;

struct CullingManager::Walk {
    const kvl::Frustum* frustum;
    Occluders occluders;
    const SweepVolume* sweep;
    uint32_t flags;
    bool keep_current_lod;
    // The light state has static boxes: moved objects are gathered.
    bool static_lights;
    std::vector<kvl::Renderable*>* result;
    QueryScratch* scratch;
    // The view pass counts the steps it draws; null for the other forms.
    std::vector<DrawnStep>* drawn_steps;
};

namespace {

// The eight corners of the entry's box in the world.
void box_corners(const CullableObject& entry, kvl::Vector3 corners[8]) {
    const float* low = entry.bv.box_min;
    const float* high = entry.bv.box_max;
    for (int corner = 0; corner < 8; ++corner)
        corners[corner] = entry.tm.transform_point(
            {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2]});
}

// Rejected by the frustum: the sphere wholly outside a plane, or, when it
// straddles one, the box wholly outside one.
bool outside_frustum(const CullableObject& entry, const kvl::Frustum& frustum) {
    const kvl::Vector3 centre = entry.tm.translation();
    const float radius = entry.bv.radius;
    bool straddles = false;
    for (const kvl::FrustumPlane& plane : frustum) {
        const float u = dot(plane.normal, centre - plane.point) + radius;
        if (u < 0.0f)
            return true;
        if (radius > u)
            straddles = true;
    }
    if (!straddles)
        return false;
    kvl::Vector3 corners[8];
    box_corners(entry, corners);
    for (const kvl::FrustumPlane& plane : frustum) {
        bool passes = false;
        for (const kvl::Vector3& corner : corners)
            if (dot(corner - plane.point, plane.normal) > 0.0f) {
                passes = true;
                break;
            }
        if (!passes)
            return true;
    }
    return false;
}

// Hidden behind an occluder: the sphere inside all five planes, or, when it
// straddles the first plane it is not wholly inside, every box corner inside
// all five.
bool occluded(const CullableObject& entry, CullingManager::Occluders occluders) {
    const kvl::Vector3 centre = entry.tm.translation();
    const float radius = entry.bv.radius;
    for (const kvl::OcclusionVolume& occluder : occluders) {
        const kvl::OcclusionVolume::Plane* stop = nullptr;
        float level = 0.0f;
        for (const kvl::OcclusionVolume::Plane& plane : occluder.planes) {
            level = dot(plane.normal, centre) - plane.distance;
            if (level > -radius) {
                stop = &plane;
                break;
            }
        }
        if (!stop)
            return true;
        if (level > radius)
            continue;
        kvl::Vector3 corners[8];
        box_corners(entry, corners);
        bool all_inside = true;
        for (const kvl::Vector3& corner : corners) {
            for (const kvl::OcclusionVolume::Plane& plane : occluder.planes)
                if (dot(plane.normal, corner) - plane.distance > 0.0f) {
                    all_inside = false;
                    break;
                }
            if (!all_inside)
                break;
        }
        if (all_inside)
            return true;
    }
    return false;
}

// Whether the sweep of the sphere from its centre along the volume's
// direction reaches the volume (its planes moved out by the radius).
bool sweep_reaches(const CullableObject& entry, const CullingManager::SweepVolume& sweep) {
    const float radius = entry.bv.radius;
    kvl::Vector3 a = entry.tm.translation();
    kvl::Vector3 b = a + sweep.direction * sweep.length;
    float h = 0.0f, g = 0.0f;
    for (const kvl::FrustumPlane& plane : sweep.planes) {
        const kvl::Vector3 point = plane.point - plane.normal * radius;
        h = dot(a - point, plane.normal);
        g = dot(b - point, plane.normal);
        if (h < 0.0f && g < 0.0f)
            return false;
        if (h < 0.0f)
            a = a + (b - a) * (h / (h - g));
        else if (g < 0.0f)
            b = a + (b - a) * (h / (h - g));
    }
    return h > 0.0f || g > 0.0f;
}

// Drawn in a shadow pass: a model that casts shadows and is not kept out.
bool casts_shadow(const kvl::Renderable* renderable) {
    const auto* model = dynamic_cast<const kvl::Model*>(renderable);
    return model && !model->stays_out_of_shadows();
}

kvl::SphereBoundsEntry bounds_entry(const CullableObject& entry) {
    const kvl::Vector3 centre = entry.tm.translation();
    const float radius = entry.bv.radius;
    kvl::RenderableObject3D* object = entry.object;
    if (entry.is_lod)
        if (auto* step = dynamic_cast<kvl::RenderableObject3D*>(static_cast<LodRenderable*>(object)->select_lod(true)))
            object = step;
    return kvl::SphereBoundsEntry(
        PruningBox{{centre.x + radius, centre.y + radius, centre.z + radius},
                   {centre.x - radius, centre.y - radius, centre.z - radius}},
        object->light_list());
}

} // namespace

void CullingManager::count_drawn_step(std::vector<DrawnStep>* tally, const kvl::Renderable* step) {
    if (!tally)
        return;
    const auto* object = dynamic_cast<const kvl::RenderableObject3D*>(step);
    const kvl::idstring name = object ? object->name() : kvl::idstring();
    // Few names: a sorted list stays short and keeps the report's order.
    const auto at = std::lower_bound(tally->begin(), tally->end(), name, [](const DrawnStep& each, kvl::idstring key) {
        return kvl::IdstringTextLess()(each.model, key);
    });
    if (at != tally->end() && at->model == name)
        ++at->count;
    else
        tally->insert(at, DrawnStep{name, 1});
}

void CullingManager::query(std::vector<kvl::Renderable*>& result, const kvl::Camera& camera, uint32_t flags,
                           bool keep_current_lod, Occluders occluders) {
    run_query(_view_scratch, result, camera, flags, keep_current_lod, nullptr, occluders);
}

void CullingManager::query_swept(std::vector<kvl::Renderable*>& result, const kvl::Camera& camera, uint32_t flags,
                                 bool keep_current_lod, const SweepVolume& sweep, Occluders occluders) {
    run_query(_swept_scratch, result, camera, flags, keep_current_lod, &sweep, occluders);
}

void CullingManager::run_query(QueryScratch& scratch, std::vector<kvl::Renderable*>& result,
                               const kvl::Camera& camera, uint32_t flags, bool keep_current_lod,
                               const SweepVolume* sweep, Occluders occluders) {
    scratch.lit.clear();
    scratch.moved.clear();
    const bool view_pass = !sweep && !(flags & QUERY_SHADOW_PASS);
    if (view_pass)
        _drawn_lod_steps.clear();
    const Walk walk{&camera.render_frustum(),
                    occluders,
                    sweep,
                    flags,
                    keep_current_lod,
                    !current_light_state().static_boxes.empty(),
                    &result,
                    &scratch,
                    view_pass ? &_drawn_lod_steps : nullptr};
    // Found, not made: the render side never adds a channel.
    if (CullingSet::Channel* channel = _default_set.find_channel(culling_manager::FIRST_CHANNEL)) {
        std::vector<CullableObject>& entries =
            flags & QUERY_SHADOW_PASS ? channel->shadow_casters : channel->primary;
        traverse(true, entries, channel->others, walk);
    }
    assign_lights(scratch.lit, scratch.moved, current_light_state());
}

void CullingManager::traverse(bool top_level, std::vector<CullableObject>& entries,
                              const std::vector<kvl::EventPublisher*>& others, const Walk& walk) {
    const bool shadow_pass = walk.flags & QUERY_SHADOW_PASS;
    const bool assign = walk.flags & QUERY_ASSIGN_LIGHTS;
    std::vector<kvl::Renderable*>& result = *walk.result;

    // The entry's lights: moved since its last static assignment, and lit.
    const auto bookkeeping = [&](kvl::Renderable* object, CullableObject& entry) {
        if (!assign)
            return;
        if (walk.static_lights) {
            const auto* placed = dynamic_cast<const kvl::RenderableObject3D*>(object);
            if (!placed)
                placed = entry.object;
            const auto count = static_cast<int32_t>(placed->render_world_version());
            if (count != entry.stamp) {
                entry.stamp = count;
                walk.scratch->moved.push_back(bounds_entry(entry));
            }
        }
        if (entry.lit)
            walk.scratch->lit.push_back(bounds_entry(entry));
    };

    for (CullableObject& entry : entries) {
        if (entry.bv.flags != culling_manager::CullingBounds::NEVER_TESTED) {
            if (outside_frustum(entry, *walk.frustum))
                continue;
            if (occluded(entry, walk.occluders))
                continue;
            if (walk.sweep && !sweep_reaches(entry, *walk.sweep))
                continue;
        }

        if (entry.has_nested_set) {
            CullingSet* nested = entry.group ? entry.group->nested_set() : nullptr;
            if (!nested)
                continue;
            if (CullingSet::Channel* channel = nested->find_channel(culling_manager::FIRST_CHANNEL))
                traverse(false, shadow_pass ? channel->shadow_casters : channel->primary, channel->others, walk);
            continue;
        }

        if (entry.use_group_bounds) {
            bookkeeping(static_cast<kvl::Renderable*>(entry.object), entry);
            for (kvl::EventPublisher* member : entry.group->visible_members()) {
                auto* renderable = dynamic_cast<kvl::Renderable*>(member);
                if (!renderable)
                    continue;
                if (auto* lod = dynamic_cast<LodRenderable*>(renderable)) {
                    kvl::Renderable* step = lod->select_lod(walk.keep_current_lod);
                    if (step && step->visibility() && (!shadow_pass || casts_shadow(step))) {
                        result.push_back(step);
                        count_drawn_step(walk.drawn_steps, step);
                    }
                } else if (!shadow_pass || casts_shadow(renderable)) {
                    result.push_back(renderable);
                }
            }
            continue;
        }

        kvl::Renderable* object = static_cast<kvl::Renderable*>(entry.object);
        if (entry.is_lod) {
            object = static_cast<LodRenderable*>(entry.object)->select_lod(walk.keep_current_lod);
            if (!object || !object->visibility())
                continue;
        }
        bookkeeping(object, entry);
        if (!shadow_pass || casts_shadow(object)) {
            result.push_back(object);
            if (entry.is_lod)
                count_drawn_step(walk.drawn_steps, object);
        }
    }

    // Nested sets' others are never drawn from here.
    if (top_level && !shadow_pass)
        for (kvl::EventPublisher* publisher : others)
            if (auto* renderable = dynamic_cast<kvl::Renderable*>(publisher))
                result.push_back(renderable);
}
