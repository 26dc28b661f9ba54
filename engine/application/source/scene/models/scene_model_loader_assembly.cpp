// get_model: one unit's scene model from a cached object description: the
// described objects cloned and placed, then every run-time part the
// description lists. Parts of later subsystems (spawners, cloth, morph targets,
// LOD renderables, decals, culling) join here as they come.
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"

#include "animation/blending/animator.h"
#include "animation/definitions/animation_manager.h"
#include "culling/culling_group.h"
#include "culling/lod_renderable.h"
#include "application/application.h"
#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/bodies/body_database.h"
#include "physics/cloth/cloth.h"
#include "physics/constraints/constraints_init.h"
#include "physics/constraints/vehicle.h"
#include "physics/constraints/vehicle_info.h"
#include "scene/materials/material_manager.h"
#include "scene/models/custom_geometry.h"
#include "decals/decal_surface.h"
#include "scene/models/effect_surface.h"
#include "scene/models/rope.h"
#include "scene/models/water_sampler.h"
#include "sound/scene_model_ambient_sounds.h"
#include "world/script_search.h"

#include "korvelx/media/sound.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/sort_by_dependencies.h"

#include <algorithm>
#include <map>

namespace {
namespace scene_model_assembly_detail {

bool placement_is_nice(const kvl::Vector3& p, const kvl::GQuat& q) {
    return kvl::nice(p) && kvl::nice(q.x) && kvl::nice(q.y) && kvl::nice(q.z) && kvl::nice(q.w);
}

const char* object_name(const kvl::Renderable* renderable) {
    const auto* object = dynamic_cast<const kvl::RenderableObject3D*>(renderable);
    return object && !object->name().is_null() ? object->name().c_str() : "";
}

} // namespace scene_model_assembly_detail
} // namespace

// A LOD object's renderable with its steps in order of distance, or null when
// no step could be had (it would have no bounds to file).
LodRenderable* SceneModelLoader::make_lod_renderable(SceneModel& sm, kvl::idstring name,
                                                                     const LodObjectDescription& lod,
                                                                     const std::string& file) {
    auto renderable = std::make_unique<LodRenderable>(&sm);
    renderable->set_name(name);
    // A named orientation object gives the distance and the bounds; else the
    // first step does.
    if (!lod.parent.empty())
        if (kvl::Object3D* parent = sm.object(lod.parent); parent && parent->is_a(kvl::RenderableObject3D::TYPE_ID))
            renderable->set_orientation_object(static_cast<kvl::RenderableObject3D*>(parent));
    for (kvl::idstring step : lod.steps) {
        const auto settings = sm._object_data->_object_settings.find(step);
        if (settings == sm._object_data->_object_settings.end()) {
            kvl::log_err << "Could not find object: " << step.c_str()
                         << " in object map. Failed adding it to lod object. File: " << file << std::endl;
            continue;
        }
        kvl::Object3D* object = sm.object(step);
        if (!object) {
            kvl::log_err << "Could not find object named " << step.c_str() << " in model " << sm._unit_name.c_str()
                         << ". Failed adding it to lod object. File: " << file << std::endl;
            continue;
        }
        if (!object->is_a(kvl::RenderableObject3D::TYPE_ID))
            continue;
        auto* model = static_cast<kvl::RenderableObject3D*>(object);
        const ObjectSettings& each = settings->second;
        renderable->add_step(model, each.max_distance, each.min_draw_lod, each.max_draw_lod, each.skin_start_fadeout);
        std::erase(sm._renderables, static_cast<kvl::Renderable*>(model));
    }
    if (!renderable->orientation_object()) {
        kvl::log_err << "[SceneModelLoader] No LOD step of " << name.c_str() << " in " << file << std::endl;
        return nullptr;
    }
    // The renderable hangs under its orientation object, whose place it takes.
    renderable->update_world_transform();
    LodRenderable* made = renderable.get();
    sm._update_list.push_back(made);
    sm._renderables.push_back(made);
    // Entered by name, as ropes and cloths are, so that scripts reach it
    // through its unit ("get_objects", the "lod" kind); a name an object of
    // the file already has keeps that object.
    if (!sm.object(name))
        sm.enter_object(made);
    sm._owned_objects.push_back(std::move(renderable));
    return made;
}

void SceneModelLoader::file_graphics_groups(
    SceneModel& sm, const DynamicObjectData& data, const std::map<kvl::idstring, LodRenderable*>& lod_renderables,
    const std::string& file) {
    namespace detail = scene_model_assembly_detail;
    std::vector<kvl::Renderable*> unfiled = sm._renderables;
    for (const GraphicsGroupDescription& each : data._graphics_groups) {
        kvl::Object3D* found = each.culling_object.empty() ? nullptr : sm.object(each.culling_object);
        kvl::RenderableObject3D* owner = found && found->is_a(kvl::RenderableObject3D::TYPE_ID)
                                             ? static_cast<kvl::RenderableObject3D*>(found)
                                             : nullptr;
        culling_manager::Group* group = SceneModel::make_world_culling_group(owner, data._viewports, each.start_active);
        sm._culling_groups.push_back(SceneModel::GraphicsGroupEntry{group, each.start_active});
        for (kvl::idstring member : each.members) {
            kvl::Renderable* counted = nullptr;
            if (data._object_settings.count(member)) {
                if (kvl::Object3D* object = sm.object(member); object && object->is_a(kvl::Model::TYPE_ID))
                    counted = static_cast<kvl::Model*>(object);
            } else if (const auto lod = lod_renderables.find(member); lod != lod_renderables.end()) {
                counted = lod->second;
            }
            if (!counted) {
                kvl::log_err << "[SceneModelLoader] Could not find object: " << member.c_str()
                             << " in model: " << file << std::endl;
                continue;
            }
            if (group && !group->add_object(counted))
                kvl::log_err << "[SceneModelLoader::get_model]" << detail::object_name(counted)
                             << " already in graphics group. File: " << file << std::endl;
            std::erase(unfiled, counted);
        }
        if (group && owner)
            group->update_bounds();
    }
    culling_manager::Group* own = sm._culling_groups.front().group;
    if (!own)
        return;
    for (kvl::Renderable* each : unfiled)
        if (!own->add_object(each) && dynamic_cast<kvl::RenderableObject3D*>(each))
            kvl::log_err << "[SceneModelLoader::get_model] " << detail::object_name(each)
                         << " already in graphics group. File: " << file << std::endl;
}

SceneModel* SceneModelLoader::get_model(PhysicsScene* physics_scene, const std::string& file,
                                        const kvl::Vector3& position, const kvl::GQuat& rotation,
                                        kvl::idstring unit_name, kvl::idstring owner) {
    namespace detail = scene_model_assembly_detail;
    // 1: the placement.
    const kvl::Vector3& wanted_pos = position;
    const kvl::GQuat& wanted_rot = rotation;
    KVL_CHECK_MSG(detail::placement_is_nice(wanted_pos, wanted_rot), "Invalid placement");
    // 2 to 4: the description and its korvel data.
    DynamicObjectData* data = nullptr;
    if (const auto cached = _object_cache.find(file); cached != _object_cache.end())
        data = cached->second;
    else
        data = load_object_file(file, true, owner);
    if (!data) {
        kvl::log_err << "[SceneModelLoader]Failed loading object with" << "filename: " << file << std::endl;
        return nullptr;
    }
    ++data->_ref_count;
    KvlDatabase* korvel = open_korvel_file(*data, true, kvl::idstring(""));
    if (!korvel) {
        --data->_ref_count;
        kvl::log_err << "[SceneModelLoader] Failed creating scene model name" << file << std::endl;
        return nullptr;
    }
    data->_author_tag = korvel->_author_tag;
    data->_author_text = korvel->_author_text;
    data->_memory_estimate = korvel->_memory_estimate;
    // 5. The model drops its reference when it goes, also on a throw below.
    std::unique_ptr<SceneModel> model;
    try {
        model = std::make_unique<SceneModel>(this, data, unit_name);
    } catch (...) {
        --data->_ref_count;
        throw;
    }
    SceneModel& sm = *model;
    // 6: the clone list, in name order.
    std::vector<kvl::PersistentObject*> roots;
    for (const auto& [name, settings] : data->_object_settings) {
        const auto found = korvel->_object_map.find(name);
        if (found == korvel->_object_map.end())
            continue;
        roots.push_back(found->second);
        if (settings.shadow_caster) {
            const auto caster = korvel->_object_map.find(kvl::idstring((std::string(name.c_str()) + ".ShadowCaster").c_str()));
            if (caster != korvel->_object_map.end())
                roots.push_back(caster->second);
        }
    }
    sm._clone_group = static_cast<int32_t>(_clone_manager.clone(roots));
    const auto group = static_cast<uint32_t>(sm._clone_group);
    // 7 and 8: renderables and lights.
    std::vector<kvl::PersistentObject*> found;
    _clone_manager.objects_of_type(group, kvl::RenderableObject3D::TYPE_ID, found);
    for (kvl::PersistentObject* each : found)
        sm._renderables.push_back(static_cast<kvl::RenderableObject3D*>(each));
    found.clear();
    _clone_manager.objects_of_type(group, kvl::Light::TYPE_ID, found);
    for (kvl::PersistentObject* each : found)
        sm._lights.push_back(static_cast<kvl::Light*>(each));
    sm.set_lights_enabled(true);
    // 9: the object table; the first model of a description numbers it.
    found.clear();
    _clone_manager.objects_of_type(group, kvl::Object3D::TYPE_ID, found);
    if (data->_object_indices.empty()) {
        for (kvl::PersistentObject* each : found) {
            const kvl::idstring name = each->name();
            if (name.is_null() || name.empty())
                continue;
            if (!data->_object_indices.emplace(name, static_cast<int32_t>(data->_object_indices.size())).second)
                kvl::log_err << "[SceneModel] Duplicate object name " << name.c_str() << " in model "
                             << data->_korvel_file << std::endl;
        }
    }
    sm._objects.assign(data->_object_indices.size(), nullptr);
    for (kvl::PersistentObject* each : found) {
        const auto index = data->_object_indices.find(each->name());
        if (index != data->_object_indices.end())
            sm._objects[static_cast<size_t>(index->second)] = static_cast<kvl::Object3D*>(each);
    }
    // 10: visibility.
    {
        for (const auto& [name, settings] : data->_object_settings)
            if (kvl::Object3D* object = sm.object(name); object && object->is_a(kvl::RenderableObject3D::TYPE_ID))
                if (!settings.hidden)
                    static_cast<kvl::RenderableObject3D*>(object)->set_visibility(true);
    }
    // 11: the placement, so that the orientation object lands where wanted.
    kvl::Matrix4 placement = kvl::Matrix4::from_rotation_position(rotation, position);
    sm._root = sm.object(data->_orientation_object);
    if (!sm._root)
        kvl::log_wrn << "[Application:Objectloader]Failed finding orientation node in scene_model: " << file
                     << std::endl;
    else
        placement = sm._root->world_transform().rigid_inverse() * placement;
    // 12: the update list, parentless objects placed.
    found.clear();
    _clone_manager.objects_of_type(group, kvl::Animatable::TYPE_ID, found);
    for (kvl::PersistentObject* each : found) {
        auto* animatable = static_cast<kvl::Animatable*>(each);
        if (each->is_a(kvl::Object3D::TYPE_ID)) {
            auto* object = static_cast<kvl::Object3D*>(each);
            if (!object->parent())
                object->set_local_transform(object->local_transform() * placement);
        }
        sm._update_list.push_back(animatable);
    }
    kvl::sort_by_dependencies(sm._update_list);
    for (kvl::Animatable* each : sm._update_list)
        if (each->is_a(kvl::Object3D::TYPE_ID))
            static_cast<kvl::Object3D*>(each)->update_world_transform();
    // 13: effect surfaces, default ones whatever the entry says.
    for (size_t i = 0; i < data->_effect_surfaces.size(); ++i) {
        auto surface = std::make_unique<EffectSurface>();
        sm._effect_surfaces.push_back(surface.get());
        sm._renderables.push_back(surface.get());
        sm._owned_effect_surfaces.push_back(std::move(surface));
    }
    // Decal surfaces, one per description that has them.
    if (data->_decal_surfaces)
        sm._decal_surfaces.push_back(std::make_unique<DecalSurface>(*data->_decal_surfaces, sm));
    // 14: effect spawners, each on its object; the active ones start now.
    for (const auto& spawner : data->_effect_spawners) {
        kvl::Object3D* object = sm.object(spawner->object);
        if (!object)
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "object",
                                     std::string("Invalid object for effect spawner ") + spawner->object.c_str());
        sm._effect_spawners.push_back(
            std::make_unique<effects_tng::EffectSpawner>(spawner->parameters, *object, _effect_manager));
    }
    // 15: bodies, each on the clone of its first matched object.
    if (data->_body_database && !data->_body_database->builders().empty()) {
        KVL_CHECK_MSG(physics_scene, "Physics scene is null");
        for (const auto& builder : data->_body_database->builders()) {
            if (builder->matched_objects().empty())
                continue;
            kvl::Object3D* object = sm.object(kvl::idstring(builder->matched_objects().front().object_name.c_str()));
            if (!object)
                continue;
            auto body = std::make_unique<ps3_name_collision::Body>(physics_scene, builder.get(),
                                                                   builder->body_template(), object, builder->phantom());
            sm._update_list.push_back(body.get());
            (builder->phantom() ? sm._phantom_bodies : sm._bodies).push_back(std::move(body));
        }
        sm._update_list.push_back(PhysicsDummyAnimatable::instance());
    }
    // Cloths, each in its source object's place, entered in the object table.
    for (const auto& description : data->_cloths) {
        std::unique_ptr<ps3_name_collision::Cloth> cloth(description->create_cloth(physics_scene, sm));
        if (!cloth)
            continue;
        cloth->update_world_transform();
        sm._cloths.push_back(cloth.get());
        sm._update_list.push_back(cloth.get());
        sm._renderables.push_back(cloth.get());
        sm.enter_object(cloth.get());
        sm._owned_cloths.push_back(std::move(cloth));
    }
    // The vehicle updates every frame, after the step and its chassis object
    // and before the wheel objects it places.
    if (data->_vehicle) {
        sm._vehicle = create_vehicle(*data->_vehicle, sm);
        sm._update_list.push_back(sm._vehicle.get());
    }
    // 16: custom geometry under the root, drawn with its material from the
    // model's configuration (none without one: it then draws nothing).
    for (const CustomGeometryDescription& each : data->_custom_geometries) {
        kvl::Material* material = sm._material_manager ? sm._material_manager->find(each.material) : nullptr;
        auto geometry = std::make_unique<CustomGeometry>(each.name, material);
        if (sm._root)
            geometry->link(sm._root);
        geometry->update_world_transform();
        sm._update_list.push_back(geometry.get());
        sm._renderables.push_back(geometry.get());
        sm.enter_object(geometry.get());
        sm._owned_objects.push_back(std::move(geometry));
    }
    // 17 and 19: ropes, each with its material from the model's configuration.
    for (const auto& description : data->_ropes) {
        kvl::Material* material = sm._material_manager ? sm._material_manager->find(description->material) : nullptr;
        if (!material) {
            kvl::log_err << "[SceneModelLoader] No material " << description->material.c_str() << " for the rope "
                         << description->name.c_str() << " in " << file << std::endl;
            continue;
        }
        auto rope = std::make_unique<Rope>(*description, sm.object(description->orientation_object), material, &sm);
        rope->update_world_transform();
        sm._enabled_ropes.push_back(rope.get());
        sm._update_list.push_back(rope.get());
        sm._renderables.push_back(rope.get());
        sm.enter_object(rope.get());
        sm._owned_objects.push_back(std::move(rope));
    }
    // 18: morph targets over the models of the description's names.
    for (const MorphTargetDescription& each : data->_morph_targets)
        sm._morph_targets[each.name] =
            std::make_unique<MorphTarget>(each, [&sm](kvl::idstring name) { return sm.object(name); });
    // Water samplers under their surface objects, entered by name.
    for (const auto& description : data->_water_samplers) {
        auto sampler = std::make_unique<WaterSampler>(sm, *description);
        sm._water_samplers.push_back(sampler.get());
        sm.enter_object(sampler.get());
        sm._owned_objects.push_back(std::move(sampler));
    }
    // 20: one LOD renderable per LOD object stands for its steps, which leave
    // the renderables: only it is filed in culling.
    std::map<kvl::idstring, LodRenderable*> lod_renderables;
    for (const auto& [name, lod] : data->_lod_objects)
        if (LodRenderable* made = make_lod_renderable(sm, name, lod, file))
            lod_renderables.emplace(name, made);
    // 21: the animator, its root at the spawn transform.
    if (!data->_animation_set.empty())
        if (animation::AnimationSet* set = animation::AnimationManager::instance()->animation_set(data->_animation_set)) {
            sm._animator = std::make_unique<animation::SceneModelAnimator>(set, &sm);
            sm._animator->blender().set_root(kvl::Matrix4::from_rotation_position(rotation, position));
            sm._animator->blender().apply_root();
        }
    kvl::sort_by_dependencies(sm._update_list);
    // 22: the roots.
    for (kvl::Animatable* each : sm._update_list)
        if (each->is_a(kvl::Object3D::TYPE_ID) && !static_cast<kvl::Object3D*>(each)->parent())
            sm._roots.push_back(static_cast<kvl::Object3D*>(each));
    // 23: the constraints, placed where the unit is made. Their bodies get
    // actors after the model is set up: the first update makes the joints.
    if (data->_constraints)
        data->_constraints->create_for_model(&sm, kvl::Matrix4::from_rotation_position(rotation, position),
                                             *sm._constraints);
    // 24: animation groups, then every animatable bound to its group.
    sm.add_animation_group(kvl::idstring(""), true, 0.0f);
    for (const AnimationGroupDescription& each : data->_animation_groups)
        sm.add_animation_group(each.name, each.playing, each.start_time);
    for (kvl::Animatable* each : sm._update_list) {
        if (each == PhysicsDummyAnimatable::instance() || each->is_a(ps3_name_collision::Body::TYPE_ID))
            continue;
        const auto of = data->_animation_group_of.find(each->name());
        const kvl::idstring name = of != data->_animation_group_of.end() && sm._animations.count(of->second)
                                       ? of->second
                                       : kvl::idstring("");
        sm.bind_animation(name, each);
    }
    // 26: random starts.
    for (const AnimationGroupDescription& each : data->_animation_groups)
        if (each.random_start)
            sm.anim_set_time(each.name, sm.anim_length(each.name) * kvl::random_float());
    // 28: occluders.
    for (kvl::idstring name : data->_occluders) {
        if (kvl::Object3D* object = sm.object(name))
            sm._occluder_sources.push_back(object);
        else
            kvl::log_err << "[SceneModel] Could not find occluder " << name.c_str() << " in scene model: " << file
                         << std::endl;
    }
    // 29: search-map entries, registered when the model is set up.
    if (ScriptSearch* search = Application::instance() ? Application::instance()->script_search() : nullptr)
        for (const MapDescription& map : data->_maps) {
            SearchMap& search_map = search->search_map(map.name);
            for (kvl::idstring name : map.objects)
                sm._search_map_entries.push_back(SceneModel::SearchMapEntry{&search_map, sm.object(name), -1});
        }

    // 30: ambient sounds; the model switches them with itself.
    for (const AmbientSoundDescription& each : data->_ambient_sounds)
        if (std::unique_ptr<kvl::Sound> sound = make_ambient_sound(sm, each.source, each.cue, each.bank))
            sm._ambient_sounds.push_back(SceneModel::AmbientSound{each.bank, each.cue, std::move(sound)});
    // 31: the material configuration.
    if (sm._material_manager) {
        std::vector<kvl::Object3D*> objects;
        for (kvl::Object3D* each : sm._objects)
            if (each)
                objects.push_back(each);
        sm._material_manager->apply_to_scene_model(objects, sm._materials, false);
    } else {
        // Without a configuration each model draws with the materials its
        // file gave it: their templates make its per-technique atom lists.
        for (kvl::Object3D* each : sm._objects)
            if (each && each->is_a(kvl::Model::TYPE_ID))
                static_cast<kvl::Model*>(each)->apply_materials();
    }
    // 33: graphics groups, then the model's own group takes the rest.
    file_graphics_groups(sm, *data, lod_renderables, file);
    // 34.
    sm.finish_setup();
    sm._constraints_dirty = !sm._constraints->empty();
    return model.release();
}

void SceneModelLoader::model_destroyed(SceneModel* model) {
    KVL_CHECK(model);
    if (model->_object_data)
        --model->_object_data->_ref_count;
    model->leave_culling_groups();
    if (model->_clone_group >= 0)
        _clone_manager.release(static_cast<uint32_t>(model->_clone_group));
    model->_clone_group = -1;
}
