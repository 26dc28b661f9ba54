// What scripts reach of a scene model through its unit: graphics groups,
// constraints, objects by pattern and kind, and materials.
#include "scene/models/scene_model.h"

#include "culling/culling_group.h"
#include "physics/constraints/constraintmanager.h"

#include "decals/decal_surface.h"
#include "scene/models/effect_surface.h"
#include "particlesystem/effect_spawner.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/models/scene_model_loader_data.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_format.h"

#include <algorithm>
#include <functional>
#include <set>

int32_t SceneModel::graphics_group_entry(kvl::idstring name) const {
    const auto& groups = _object_data->_graphics_groups;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].name == name && i + 1 < _culling_groups.size())
            return static_cast<int32_t>(i + 1);
    return -1;
}

void SceneModel::set_visibility(kvl::idstring name, bool visible) {
    const int32_t entry = graphics_group_entry(name);
    if (entry < 0) {
        kvl::log_err << "[SceneModel] Trying to set_visibility on unknown group: " << name.c_str() << std::endl;
        return;
    }
    GraphicsGroupEntry& group = _culling_groups[static_cast<size_t>(entry)];
    if (group.group)
        group.group->set_visible(visible, false);
    group.visible = visible;
}

bool SceneModel::visibility(kvl::idstring name) const {
    const int32_t entry = graphics_group_entry(name);
    if (entry < 0) {
        kvl::log_err << "[SceneModel] Trying to check visibility on unknown group: " << name.c_str() << std::endl;
        return false;
    }
    return _culling_groups[static_cast<size_t>(entry)].visible;
}

void SceneModel::activate_graphic_group(kvl::idstring name) {
    const int32_t entry = graphics_group_entry(name);
    if (entry < 0) {
        kvl::log_err << "[SceneModel] Trying to activate unknown group: " << name.c_str() << std::endl;
        return;
    }
    GraphicsGroupEntry& named = _culling_groups[static_cast<size_t>(entry)];
    // Its objects leave every other shown group, which would draw them too.
    if (named.group)
        for (const GraphicsGroupEntry& other : _culling_groups)
            if (&other != &named && other.group && other.group->enabled())
                other.group->remove_objects_of(*named.group);
    if (named.group)
        named.group->set_visible(true, true);
    named.visible = true;
}

namespace {
namespace scene_model_contents_detail {

// The constraint of that name, or a warning.
bool find_constraint(const std::vector<std::pair<kvl::idstring, int32_t>>* list, kvl::idstring name) {
    if (list)
        for (const auto& entry : *list)
            if (entry.first == name)
                return true;
    kvl::log_wrn << "[SceneModel] Constraint not found " << name.c_str() << std::endl;
    return false;
}

void push_object_table(lua_State* L, const std::vector<kvl::Object3D*>& objects) {
    lua_newtable(L);
    for (kvl::Object3D* each : objects) {
        each->push(L);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    }
}

} // namespace scene_model_contents_detail
} // namespace

namespace {
namespace scene_model_constraint_detail {

// The id of the first constraint of that name, or -1 with a warning.
int32_t constraint_id(const std::vector<std::pair<kvl::idstring, int32_t>>* list, kvl::idstring name) {
    if (!scene_model_contents_detail::find_constraint(list, name))
        return -1;
    for (const auto& [each, id] : *list)
        if (each == name)
            return id;
    return -1;
}

} // namespace scene_model_constraint_detail
} // namespace

void SceneModel::enable_constraint(kvl::idstring name) {
    const int32_t id = scene_model_constraint_detail::constraint_id(_constraints.get(), name);
    if (ConstraintManager* manager = ConstraintManager::instance(); manager && id >= 0)
        manager->enable(id);
}

void SceneModel::disable_constraint(kvl::idstring name) {
    const int32_t id = scene_model_constraint_detail::constraint_id(_constraints.get(), name);
    if (ConstraintManager* manager = ConstraintManager::instance(); manager && id >= 0)
        manager->disable(id);
}

void SceneModel::remove_constraint(kvl::idstring name) {
    if (!scene_model_contents_detail::find_constraint(_constraints.get(), name))
        return;
    auto& list = *_constraints;
    ConstraintManager* manager = ConstraintManager::instance();
    for (const auto& [each, id] : list)
        if (each == name && manager)
            manager->remove(id);
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.first == name; }), list.end());
}

bool SceneModel::is_constraint_enabled(kvl::idstring name) {
    const int32_t id = scene_model_constraint_detail::constraint_id(_constraints.get(), name);
    ConstraintManager* manager = ConstraintManager::instance();
    return manager && id >= 0 && manager->is_enabled(id);
}

bool SceneModel::has_constraint(kvl::idstring name) {
    return scene_model_constraint_detail::constraint_id(_constraints.get(), name) >= 0;
}

kvl::idstring SceneModel::constraint_type(kvl::idstring name) {
    const int32_t id = scene_model_constraint_detail::constraint_id(_constraints.get(), name);
    ConstraintManager* manager = ConstraintManager::instance();
    return manager && id >= 0 ? manager->constraint_type(id) : kvl::idstring();
}

void SceneModel::configure_constraint(kvl::idstring name, kvl::idstring parameter, lua_State* L, int index) {
    const int32_t id = scene_model_constraint_detail::constraint_id(_constraints.get(), name);
    if (ConstraintManager* manager = ConstraintManager::instance(); manager && id >= 0)
        manager->configure(id, parameter, L, index);
}

void SceneModel::add_script_constraint(std::unique_ptr<ConstraintDesc> description) {
    ConstraintManager* manager = ConstraintManager::instance();
    if (!manager || !_constraints || !description)
        return;
    const kvl::idstring name = description->name;
    const int32_t id = manager->add(std::move(description), true);
    if (id >= 0)
        _constraints->emplace_back(name, id);
}

void SceneModel::refresh_constraints() {
    _constraints_dirty = false;
    ConstraintManager* manager = ConstraintManager::instance();
    if (!manager || !_constraints)
        return;
    for (const auto& [name, id] : *_constraints)
        manager->update(id);
}

void SceneModel::remove_all_constraints() {
    if (!_constraints)
        return;
    if (ConstraintManager* manager = ConstraintManager::instance())
        for (const auto& [name, id] : *_constraints)
            manager->remove(id);
    _constraints->clear();
}

void SceneModel::get_objects(const std::string& pattern, lua_State* L) const {
    std::vector<kvl::Object3D*> found;
    for (const auto& [name, index] : _object_data->_object_indices)
        if (index >= 0 && static_cast<size_t>(index) < _objects.size() && _objects[static_cast<size_t>(index)] &&
            kvl::wildcard_match(name.c_str(), pattern))
            found.push_back(_objects[static_cast<size_t>(index)]);
    std::sort(found.begin(), found.end(), std::less<kvl::Object3D*>());
    scene_model_contents_detail::push_object_table(L, found);
}

void SceneModel::script_objects_by_type(const std::string& kind, lua_State* L) const {
    static const std::pair<const char*, uint32_t> kinds[] = {
        {"model", 0x62212D88}, {"light", 0xFFA13B80}, {"camera", 0x46BF31A7},
        {"object3d", 0x0FFCD100}, {"lod", 0x203E7706}, {"custom_geometry", 0x052D0903}};
    for (const auto& [text, id] : kinds)
        if (kind == text) {
            std::vector<kvl::Object3D*> selected;
            for (kvl::Object3D* each : _objects)
                if (each && each->is_a(id))
                    selected.push_back(each);
            scene_model_contents_detail::push_object_table(L, selected);
            return;
        }
    if (kind == "material") {
        lua_newtable(L);
        for (const auto& [name, slots] : _materials.overrides)
            for (const SceneModelMaterials::Slot& slot : slots)
                if (kvl::Material* material = slot.model->materials()[slot.index]) {
                    material->push(L);
                    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
                }
        return;
    }
    if (kind == "effect_surface") {
        lua_newtable(L);
        for (EffectSurface* each : _effect_surfaces) {
            each->push(L);
            lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        }
        return;
    }
    if (kind == "decal_surface") {
        lua_newtable(L);
        for (const auto& each : _decal_surfaces) {
            each->push(L);
            lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        }
        return;
    }
    if (kind == "effect_spawner") {
        lua_newtable(L);
        for (const auto& each : _effect_spawners) {
            each->push(L);
            lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        }
        return;
    }
    kvl::log_err << "[SceneModel::script_objects_by_type] Unknown type: " << kind << std::endl;
    lua_newtable(L);
}

kvl::Material* SceneModel::find_material(kvl::idstring name) const {
    const auto found = _materials.overrides.find(name);
    if (found != _materials.overrides.end())
        for (const SceneModelMaterials::Slot& slot : found->second)
            if (kvl::Material* material = slot.model->materials()[slot.index])
                return material;
    if (!_material_manager)
        return nullptr;
    if (kvl::Material* material = _material_manager->find(name))
        return material;
    return MaterialManager::default_manager().find(name);
}

kvl::idstring SceneModel::set_material_config(kvl::idstring name, bool upload) {
    MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
    MaterialManager* next = cache ? cache->retrieve(name.c_str()) : nullptr;
    // The current configuration stays when the new one cannot be had.
    KVL_CHECK_MSG(next, std::string("Failed settings material configuration: ") + name.c_str());
    next->apply_to_scene_model(_objects, _materials, upload);
    cache->unretrieve(_material_manager);
    _material_manager = next;
    _material_config_name = name;
    return name;
}

void SceneModel::used_textures(std::vector<kvl::Texture*>& out) const {
    std::set<kvl::Texture*> found;
    for (kvl::Object3D* each : _objects) {
        if (!each || !each->is_a(kvl::Model::TYPE_ID))
            continue;
        for (kvl::Material* material : static_cast<kvl::Model*>(each)->materials())
            if (material)
                for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel)
                    if (kvl::Texture* texture = material->texture_in(channel))
                        found.insert(texture);
    }
    out.assign(found.begin(), found.end());
}
