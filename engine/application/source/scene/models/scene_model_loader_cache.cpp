// The loader's caches: preloading, unloading, purging and the views the
// unit factory takes of cached descriptions.
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/scene_model_loader_data.h"

#include "animation/definitions/animation_manager.h"
#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

namespace scene_model_loader_cache_detail {

constexpr const char* SOURCE = "engine/application/source/scenemodel";

} // namespace scene_model_loader_cache_detail

namespace smlc = scene_model_loader_cache_detail;

void SceneModelLoader::preload(const std::string& file, bool request_textures, kvl::idstring owner) {
    if (_object_cache.count(file))
        return;
    DynamicObjectData* description = load_object_file(file, request_textures, owner);
    if (!description) {
        kvl::log_err << "[SceneModelLoader]Failed preloading object with filename: " << file << std::endl;
        return;
    }
    // The animation set loads now, with its files' packed data, rather than
    // at the first spawn.
    if (!description->_animation_set.empty())
        animation::AnimationManager::instance()->animation_set(description->_animation_set);
}

void SceneModelLoader::preload_material_config(const std::string& file, const std::string& config) {
    const auto it = _object_cache.find(file);
    if (it == _object_cache.end())
        kvl::throw_check_failure(smlc::SOURCE, __LINE__, "it != _object_cache.end()",
                                 "Need to preload unit before preloading a material config.");
    const std::string key = korvel_cache_key(*it->second);
    const auto dit = _korvel_cache.find(key);
    if (dit == _korvel_cache.end())
        kvl::throw_check_failure(smlc::SOURCE, __LINE__, "dit != _korvel_cache.end()",
                                 "Could not find korvel in cache, korvel cache name: " + key);
    MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
    if (!cache)
        return;
    KvlDatabase& korvel = *dit->second;
    MaterialManager* manager = cache->retrieve(config);
    if (std::find(korvel._retrieved_configs.begin(), korvel._retrieved_configs.end(), manager) !=
        korvel._retrieved_configs.end()) {
        cache->unretrieve(manager);
        kvl::log_inf << "Material configuration already preloaded: " << config << " object file: " << file
                     << std::endl;
        return;
    }
    korvel._retrieved_configs.push_back(manager);
    manager->apply_to_objects(korvel._objects.objects, true, true);
}

kvl::Node* SceneModelLoader::object_script_data(const std::string& file) {
    auto it = _object_cache.find(file);
    DynamicObjectData* description = it == _object_cache.end() ? load_object_file(file, true, kvl::idstring())
                                                                : it->second;
    if (!description) {
        kvl::log_err << "[SceneModelLoader]Failed loading object with filename: " << file << std::endl;
        return nullptr;
    }
    return &description->_script_data;
}

kvl::idstring SceneModelLoader::animation_set_name(const std::string& file) {
    const auto it = _object_cache.find(file);
    if (it == _object_cache.end())
        kvl::throw_check_failure(smlc::SOURCE, __LINE__, "od", std::string());
    return it->second->_animation_set;
}

void SceneModelLoader::delete_description(std::map<std::string, DynamicObjectData*>::iterator entry) {
    // The description's share of its korvel data goes with it.
    const auto korvel = _korvel_cache.find(korvel_cache_key(*entry->second));
    if (korvel != _korvel_cache.end() && korvel->second->_ref_count > 0)
        --korvel->second->_ref_count;
    delete entry->second;
    _object_cache.erase(entry);
}

void SceneModelLoader::unload(const std::string& file) {
    const auto it = _object_cache.find(file);
    if (it == _object_cache.end() || it->second->_ref_count != 0)
        return;
    const std::string key = korvel_cache_key(*it->second);
    delete_description(it);
    const auto korvel = _korvel_cache.find(key);
    if (korvel == _korvel_cache.end() || korvel->second->_ref_count != 0)
        return;
    CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &korvel->second->_objects);
    if (_current_objects == &korvel->second->_object_map)
        _current_objects = nullptr;
    delete korvel->second;
    _korvel_cache.erase(korvel);
}

void SceneModelLoader::purge(const std::set<std::string>& keep, bool all) {
    std::set<std::string> kept_keys;
    for (auto it = _object_cache.begin(); it != _object_cache.end();) {
        const auto next = std::next(it);
        if (keep.count(it->first) || (!all && it->second->_ref_count != 0))
            kept_keys.insert(korvel_cache_key(*it->second));
        else
            delete_description(it);
        it = next;
    }
    for (auto it = _korvel_cache.begin(); it != _korvel_cache.end();) {
        const auto next = std::next(it);
        if (!kept_keys.count(it->first) && (all || it->second->_ref_count == 0)) {
            // The collision meshes welded from its models go with them: the
            // process-wide cache is keyed by their producers, which die here.
            CollisionMeshDB::MeshGeometry::purge_owner(CollisionMeshDB::mesh_geometry_cache(), &it->second->_objects);
            if (_current_objects == &it->second->_object_map)
                _current_objects = nullptr;
            delete it->second;
            _korvel_cache.erase(it);
        }
        it = next;
    }
}

void SceneModelLoader::flush(const std::set<std::string>& keep) {
    _clone_manager.release_all();
    purge(keep, true);
}

void SceneModelLoader::collect_object_databases(std::set<kvl::ObjectDatabase*>& out,
                                                const std::set<std::string>& files) const {
    for (const auto& [file, description] : _object_cache) {
        if (!files.count(file))
            continue;
        const auto korvel = _korvel_cache.find(korvel_cache_key(*description));
        if (korvel != _korvel_cache.end())
            out.insert(&korvel->second->_objects);
    }
}

void SceneModelLoader::collect_effect_spawner_parameters(std::set<const EffectSpawnerParameters*>& out,
                                                         const std::string& file) const {
    const auto it = _object_cache.find(file);
    if (it == _object_cache.end())
        return;
    for (const auto& spawner : it->second->_effect_spawners)
        out.insert(&spawner->parameters);
}
