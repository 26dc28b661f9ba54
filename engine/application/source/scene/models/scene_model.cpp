// The scene model's life: construction, completion, the two-half update,
// enabling, awake state, detached rendering and destruction.
#include "scene/models/scene_model.h"

#include "animation/blending/animator.h"
#include "culling/culling_group.h"
#include "culling/culling_manager.h"

#include "physics/bodies/body.h"
#include "physics/cloth/cloth.h"
#include "physics/constraints/vehicle.h"
#include "physics/physicssettings.h"
#include "physics/shapes/shape_builder.h"
#include "decals/decal_surface.h"
#include "scene/models/effect_surface.h"
#include "particlesystem/effect_spawner.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/media/sound.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/sort_by_dependencies.h"

#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <algorithm>
#include <utility>
#include <vector>

SceneModel::SceneModel(SceneModelLoader* loader, SceneModelLoader::DynamicObjectData* data, kvl::idstring unit_name)
    : _material_config_name(data->_material_config_name), _object_data(data), _loader(loader),
      _constraints(std::make_unique<std::vector<std::pair<kvl::idstring, int32_t>>>()), _unit_name(unit_name) {
    // Entry 0: the model's own group in the world's culling; without a
    // world (tools, tests) the model files nothing.
    _culling_groups.push_back(GraphicsGroupEntry{make_world_culling_group(nullptr, data->_viewports, true), true});
    if (!_material_config_name.is_null() && !_material_config_name.empty()) {
        if (MaterialConfigurationCache* cache = MaterialConfigurationCache::instance())
            _material_manager = cache->retrieve(_material_config_name.c_str());
        KVL_CHECK_MSG(_material_manager, std::string("Failed retrieving material config: ") +
                                             _material_config_name.c_str() + " for object: " + _unit_name.c_str());
    }
}

SceneModel::~SceneModel() {
    // Out of culling first: the groups and the set entries are subscribed to
    // the renderables, some of which (the cloths) go below.
    leave_culling_groups();
    // While their objects still stand.
    _effect_spawners.clear();
    // Their decals go with them.
    _decal_surfaces.clear();
    // Before the objects go: it takes its controllers off them.
    _animator.reset();
    remove_all_constraints();
    // A deleted model's objects leave no registrations behind.
    set_search_maps_enabled(false);
    // Before the bodies they hang on; out of the object table first.
    for (ps3_name_collision::Cloth* cloth : _cloths) {
        std::replace(_objects.begin(), _objects.end(), static_cast<kvl::Object3D*>(cloth),
                     static_cast<kvl::Object3D*>(nullptr));
        std::erase(_renderables, static_cast<kvl::Renderable*>(cloth));
        std::erase(_update_list, static_cast<kvl::Animatable*>(cloth));
    }
    _cloths.clear();
    _owned_cloths.clear();
    _vehicle.reset();
    _switched_off_bodies.clear();
    _bodies.clear();
    _phantom_bodies.clear();
    _owned_shape_builders.clear();
    // Before their objects go: each plays from one, and the World's light sets hold the lights.
    _ambient_sounds.clear();
    if (_enabled)
        set_lights_enabled(false);
    _constraints.reset();
    if (_loader)
        _loader->model_destroyed(this);
    _owned_objects.clear();
    for (auto& [name, group] : _animations)
        delete group.ramp;
    _animations.clear();
    if (_material_manager)
        if (MaterialConfigurationCache* cache = MaterialConfigurationCache::instance())
            cache->unretrieve(_material_manager);
}

void SceneModel::finish_setup() {
    for (kvl::Animatable* each : _update_list)
        if (each->is_a(kvl::Light::TYPE_ID))
            each->apply_controllers();
    // LOD lists: one per level up to the highest lowest level of a range.
    int32_t top = -1;
    for (const auto& [name, settings] : _object_data->_object_settings)
        if (settings.min_update_lod != 0 || settings.max_update_lod != INT_MAX)
            top = std::max(top, settings.min_update_lod);
    if (top >= 0) {
        for (int32_t level = 0; level <= top; ++level) {
            std::vector<kvl::Animatable*> list;
            for (kvl::Animatable* each : _update_list) {
                const auto found = _object_data->_object_settings.find(each->name());
                if (found == _object_data->_object_settings.end() ||
                    (found->second.min_update_lod <= level && level <= found->second.max_update_lod))
                    list.push_back(each);
            }
            _lod_update_lists.push_back(std::move(list));
        }
        _update_list = _lod_update_lists.front();
        if (top == 0)
            _lod_update_lists.clear();
    }
    refresh_awake_state();
    set_search_maps_enabled(true);
    kvl::sort_by_dependencies(_update_list);
    update();
    finish_update();
}

void SceneModel::update() {
    if (!_enabled)
        return;
    if (_wanted_lod != _current_lod && _wanted_lod != INT_MAX)
        set_lod(_wanted_lod);
    if (_constraints_dirty)
        refresh_constraints();
    if (_hierarchy_dirty)
        sort_by_hierarchy();
    if (_awake) {
        kvl::Animatable* const marker = PhysicsDummyAnimatable::instance();
        for (_update_cursor = 0; _update_cursor < _update_list.size(); ++_update_cursor) {
            if (_update_list[_update_cursor] == marker)
                break;
            _update_list[_update_cursor]->apply_controllers();
        }
        _update_pending = true;
    } else {
        for (kvl::Animatable* each : _sleep_update_list)
            each->apply_controllers();
        _update_pending = false;
    }
}

void SceneModel::finish_update() {
    if (_awake && _enabled) {
        if (!_update_pending)
            _update_cursor = 0;
        kvl::Animatable* const marker = PhysicsDummyAnimatable::instance();
        // The list may change under a controller: index, not iterator.
        for (size_t i = _update_cursor; i < _update_list.size(); ++i)
            if (_update_list[i] != marker)
                _update_list[i]->apply_controllers();
        _update_pending = false;
        --_awake_counter;
    }
    _wanted_lod = INT_MAX;
}

void SceneModel::set_lod(int32_t level) {
    if (_lod_update_lists.empty())
        return;
    level = std::clamp(level, 0, static_cast<int32_t>(_lod_update_lists.size()) - 1);
    if (level == _current_lod)
        return;
    _current_lod = level;
    _update_list = _lod_update_lists[static_cast<size_t>(level)];
    if (_animator)
        _animator->update_animated_flags();
    keep_awake(1);
}

void SceneModel::sort_by_hierarchy() {
    kvl::sort_by_dependencies(_update_list);
    kvl::sort_by_dependencies(_sleep_update_list);
    for (auto& list : _lod_update_lists)
        kvl::sort_by_dependencies(list);
    _hierarchy_dirty = false;
}

bool SceneModel::needs_update() {
    using ps3_name_collision::Body;
    if (_awake_counter >= 1) {
        _update_reason = "has_counter";
        return true;
    }
    if (_vehicle) {
        _update_reason = "has_vehicle";
        return true;
    }
    if (_animator && _animator->bound()) {
        _update_reason = "has_animator";
        return true;
    }
    if (_link_parent || _linked_to_object) {
        _update_reason = "is_linked";
        return true;
    }
    for (const auto& [name, group] : _animations) {
        const kvl::RampedValue* r = group.ramp;
        if (!r || r->stopped || !(group.length > 0.0f))
            continue;
        const float t = r->value();
        if (group.loops || r->wrap || (r->speed >= 0.0f ? t <= group.length : t >= 0.0f)) {
            _update_reason = "animation_is_playing";
            return true;
        }
    }
    if (_unit && _unit->slot() >= 2 && _unit->slot() <= 4) {
        _update_reason = "animation_is_playing";
        return true;
    }
    for (const auto& body : _bodies)
        if (body->motion() != Body::KEYFRAMED && body->active()) {
            _update_reason = "has_active_body";
            return true;
        }
    for (const ps3_name_collision::Cloth* cloth : _cloths)
        if (cloth->has_cloth() && !cloth->is_static()) {
            _update_reason = "has_active_cloth";
            return true;
        }
    if (!_enabled_ropes.empty()) {
        _update_reason = "has_enabled_rope";
        return true;
    }
    _update_reason = "not_moving";
    return false;
}

bool SceneModel::refresh_awake_state() {
    const bool awake = needs_update();
    if (awake != _awake) {
        _awake = awake;
        if (_unit)
            _unit->set_model_awake(_awake);
    }
    return _awake;
}

void SceneModel::move_root_to(const kvl::Vector3& position, const kvl::GQuat& rotation) {
    if (!_root || _animator)
        return;
    const kvl::Matrix4 move =
        _root->world_transform().rigid_inverse() * kvl::Matrix4::from_rotation_position(rotation, position);
    // A dynamic body would pull its objects back where it is: it moves with
    // them, teleported, keeping its velocities. Its new pose is taken before
    // the objects move, its own object among them.
    std::vector<std::pair<ps3_name_collision::Body*, kvl::Matrix4>> carried;
    for (const auto& body : _bodies)
        if (body->motion() == ps3_name_collision::Body::DYNAMIC && body->enabled())
            carried.emplace_back(body.get(), body->global_pose_matrix() * move);
    for (kvl::Object3D* each : _roots)
        each->set_local_transform(each->local_transform() * move);
    // Parents come first in the update list.
    for (kvl::Animatable* each : _update_list)
        if (each->is_a(kvl::Object3D::TYPE_ID))
            static_cast<kvl::Object3D*>(each)->update_world_transform();
    for (const auto& [body, pose] : carried)
        body->set_state(pose.translation(), kvl::GQuat::from_matrix(pose), body->velocity(), body->angular_velocity());
    keep_awake(1);
}

void SceneModel::keep_awake(int32_t frames) {
    _awake_counter = std::max(_awake_counter, frames);
    if (!_awake) {
        _awake = true;
        if (_unit)
            _unit->set_model_awake(true);
    }
}

culling_manager::Group* SceneModel::make_world_culling_group(kvl::RenderableObject3D* owner, uint32_t mask,
                                                             bool enable) {
    World* world = World::instance();
    return world ? world->culling_manager().create_group(owner, mask, enable, nullptr, nullptr) : nullptr;
}

void SceneModel::set_visible(bool visible) {
    // Graphics groups keep their stored visibility for the next show.
    for (const GraphicsGroupEntry& entry : _culling_groups)
        if (entry.group)
            entry.group->set_visible(visible && entry.visible, false);
    _visible = visible;
}

void SceneModel::set_morph_target_expressions(lua_State* L, int first, int last) {
    if (first < 0)
        first = lua_gettop(L) + first + 1;
    const int kind = lua_type(L, first);
    const kvl::idstring name(kind == LUA_TSTRING || kind == LUA_TNUMBER ? lua_tostring(L, first) : "");
    MorphTarget* target = morph_target(name);
    KVL_CHECK_MSG(target, std::string("Could not find morph target interface for: ") + name.c_str());
    target->set_expressions_from_script(L, first, last);
}

MorphTarget* SceneModel::morph_target(kvl::idstring name) const {
    const auto found = _morph_targets.find(name);
    return found == _morph_targets.end() ? nullptr : found->second.get();
}

void SceneModel::set_lights_enabled(bool enabled) {
    World* world = World::instance();
    if (!world)
        return;
    for (kvl::Light* light : _lights)
        enabled ? world->add_light(light) : world->remove_light(light);
}

void SceneModel::set_ambient_sounds_enabled(bool enabled) {
    for (const AmbientSound& each : _ambient_sounds) {
        if (enabled)
            each.sound->play(nullptr, 1, 0);
        else
            each.sound->stop(0, kvl::Sound::all_instances());
    }
}

void SceneModel::set_enabled(bool enabled) {
    using ps3_name_collision::Body;
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    set_lights_enabled(enabled);
    set_visible(enabled);
    if (enabled) {
        for (Body* body : _switched_off_bodies)
            body->set_enabled_bits(Body::ENABLE_SCENE, true, false);
        _switched_off_bodies.clear();
        for (const auto& body : _phantom_bodies)
            body->set_enabled_bits(Body::ENABLE_SCENE, true, true);
        set_search_maps_enabled(true);
        set_ambient_sounds_enabled(true);
        refresh_constraints();
        for (auto& [name, group] : _animations) {
            if (!group.was_playing || !group.ramp)
                continue;
            kvl::RampedValue& r = *group.ramp;
            r.update();
            r.stopped = false;
            r.has_target = false;
            r.wrap = false;
        }
        // A chassis a script switched off stays without its wheels.
        if (_vehicle && _vehicle->chassis()->actor())
            _vehicle->set_active(true);
        if (!_switch_bodies)
            for (const auto& body : _bodies)
                body->sync_with_object();
    } else {
        if (_vehicle)
            _vehicle->set_active(false);
        if (_switch_bodies) {
            for (const auto& body : _bodies) {
                const bool static_kind = body->motion() == Body::KEYFRAMED || body->motion() == Body::FIXED;
                if (static_kind && !_switch_static_bodies)
                    continue;
                body->set_enabled_bits(Body::ENABLE_SCENE, false, false);
                _switched_off_bodies.push_back(body.get());
            }
            if (_switch_static_bodies)
                for (const auto& body : _phantom_bodies)
                    body->set_enabled_bits(Body::ENABLE_SCENE, false, false);
        }
        for (auto& [name, group] : _animations) {
            if (!group.ramp)
                continue;
            kvl::RampedValue& r = *group.ramp;
            r.stop_at_target();
            group.was_playing = !r.stopped;
            r.update();
            r.stopped = true;
            r.has_target = false;
            r.wrap = false;
        }
        set_search_maps_enabled(false);
        set_ambient_sounds_enabled(false);
        // The switched-off bodies took their joints with their actors.
        refresh_constraints();
    }
    kvl::sort_by_dependencies(_update_list);
}

void SceneModel::leave_culling_groups() {
    for (GraphicsGroupEntry& entry : _culling_groups)
        delete std::exchange(entry.group, nullptr);
    _culling_groups.clear();
}

void SceneModel::detach() {
    leave_culling_groups();
    _render_list = _renderables;
    for (kvl::Renderable* each : _renderables)
        if (auto* model = dynamic_cast<kvl::Model*>(each))
            model->set_in_culling_group(false);
    _detached = true;
}

void SceneModel::render(kvl::RenderDevice& device) {
    KVL_CHECK_MSG(_detached, "SceneModel::render should never get called if it's not detached.");
    if (!_enabled || !_visible)
        return;
    for (kvl::Renderable* each : _render_list)
        if (each->visibility())
            each->render(device);
}

ps3_name_collision::Body* SceneModel::body(kvl::idstring name) const {
    for (const auto& each : _bodies)
        if (each->body_name() == name)
            return each.get();
    return nullptr;
}

void SceneModel::add_body(std::unique_ptr<ps3_name_collision::Body> body) {
    body->set_unit(_unit);
    ps3_name_collision::Body* added = body.get();
    (body->is_phantom() ? _phantom_bodies : _bodies).push_back(std::move(body));
    if (std::find(_update_list.begin(), _update_list.end(), PhysicsDummyAnimatable::instance()) == _update_list.end())
        _update_list.push_back(PhysicsDummyAnimatable::instance());
    _update_list.push_back(added);
    _hierarchy_dirty = true;
    keep_awake(1);
}

ps3_name_collision::Body* SceneModel::add_body(lua_State* L, int index, PhysicsScene* physics_scene) {
    const kvl::idstring body_name(lua_isstring(L, index) ? lua_tostring(L, index) : "");
    const char* template_name = luaL_checkstring(L, index + 1);
    const kvl::Vector3 position = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index + 2);
    const kvl::GQuat rotation = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, index + 3);
    PhysicsSettings* settings = PhysicsSettings::instance();
    const BodyTemplate* found = settings ? settings->find_body_template(kvl::idstring(template_name)) : nullptr;
    if (!found)
        luaL_error(L, "[SceneModel::add_body] Unknown body template %s", template_name);
    BodyTemplate description = *found;
    description.name = body_name;
    auto object = std::make_unique<kvl::Object3D>();
    object->set_local_transform(kvl::Matrix4::from_rotation_position(rotation, position));
    object->update_world_transform();
    auto builder = std::make_unique<ShapeBuilder>();
    builder->add_script_shape(L, index + 4);
    auto body = std::make_unique<ps3_name_collision::Body>(physics_scene, builder.get(), description, object.get(),
                                                           false);
    body->set_unit(_unit);
    ps3_name_collision::Body* made = body.get();
    _update_list.push_back(object.get());
    _owned_objects.push_back(std::move(object));
    _owned_shape_builders.push_back(std::move(builder));
    _bodies.push_back(std::move(body));
    if (std::find(_update_list.begin(), _update_list.end(), PhysicsDummyAnimatable::instance()) == _update_list.end())
        _update_list.push_back(PhysicsDummyAnimatable::instance());
    _update_list.push_back(made);
    _hierarchy_dirty = true;
    keep_awake(10);
    return made;
}

void SceneModel::set_animator(std::unique_ptr<animation::SceneModelAnimator> animator) {
    _animator = std::move(animator);
}

void SceneModel::set_animations_enabled(bool enabled) {
    if (!_animator)
        return;
    if (enabled)
        _animator->bind_all();
    else
        _animator->unbind_all();
    refresh_awake_state();
}

void SceneModel::set_animatable_enabled(kvl::idstring name, bool enabled) {
    if (!_animator)
        return;
    if (enabled)
        _animator->bind_named(name);
    else
        _animator->unbind_named(name);
}

bool SceneModel::shown_at_lod(kvl::idstring name) const {
    const auto found = _object_data->_object_settings.find(name);
    if (found == _object_data->_object_settings.end())
        return true;
    const auto& settings = found->second;
    if (settings.min_update_lod == 0 && settings.max_update_lod == INT_MAX)
        return true;
    return settings.min_update_lod <= _current_lod && _current_lod <= settings.max_update_lod;
}

kvl::Object3D* SceneModel::object(kvl::idstring name) const {
    const int32_t index = object_index(name);
    return index < 0 ? nullptr : _objects[static_cast<size_t>(index)];
}

int32_t SceneModel::object_index(kvl::idstring name) const {
    const auto found = _object_data->_object_indices.find(name);
    if (found == _object_data->_object_indices.end() || found->second < 0 ||
        static_cast<size_t>(found->second) >= _objects.size())
        return -1;
    return found->second;
}

void SceneModel::enter_object(kvl::Object3D* object) {
    const kvl::idstring name = object->name();
    if (name.is_null() || name.empty())
        return;
    auto& indices = _object_data->_object_indices;
    auto found = indices.find(name);
    if (found == indices.end())
        found = indices.emplace(name, static_cast<int32_t>(indices.size())).first;
    const auto index = static_cast<size_t>(found->second);
    if (_objects.size() <= index)
        _objects.resize(index + 1, nullptr);
    _objects[index] = object;
}
