// Korvel data: each korvel file is read once per material configuration,
// its objects indexed by name, its memory estimated and the configuration
// applied.
#include "scene/models/geometry_hand_off_queue.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/world.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/objects/author_tag.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <set>

namespace scene_model_loader_korvel_detail {

// Every object after its parent, otherwise in file order.
void sort_parents_first(std::vector<kvl::PersistentObject*>& objects) {
    std::set<kvl::PersistentObject*> present(objects.begin(), objects.end());
    std::set<kvl::PersistentObject*> placed;
    std::vector<kvl::PersistentObject*> sorted;
    sorted.reserve(objects.size());
    std::vector<kvl::PersistentObject*> chain;
    for (kvl::PersistentObject* object : objects) {
        chain.clear();
        for (kvl::PersistentObject* at = object; at && !placed.count(at) && present.count(at);) {
            chain.push_back(at);
            at = at->is_a(kvl::Object3D::TYPE_ID) ? static_cast<kvl::Object3D*>(at)->parent() : nullptr;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            placed.insert(*it);
            sorted.push_back(*it);
        }
    }
    objects.swap(sorted);
}

} // namespace scene_model_loader_korvel_detail

SceneModelLoader::KvlDatabase* SceneModelLoader::open_korvel_file(DynamicObjectData& description,
                                                                  bool request_textures, kvl::idstring owner) {
    (void)owner;
    const std::string key = korvel_cache_key(description);
    const auto cached = _korvel_cache.find(key);
    if (cached != _korvel_cache.end())
        return cached->second;

    kvl::Archive archive;
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry* entry =
        database ? &database->lookup(kvl::idstring("model"), kvl::idstring::from_string(description._korvel_file))
                 : nullptr;
    if (entry && entry->valid()) {
        archive = database->open_file(*entry, "r");
    } else if (kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance()) {
        if (files->exists(description._korvel_file))
            archive = files->open(description._korvel_file, "r", "", 0);
    }
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_wrn << "[SceneModelLoader]Failed opening korvel file: " << description._korvel_file
                     << " not found. " << std::endl;
        return nullptr;
    }

    auto* korvel = new KvlDatabase;
    _korvel_cache[key] = korvel;
    korvel->_objects.load_content(archive);

    World* world = World::instance();
    for (kvl::PersistentObject* object : korvel->_objects.objects) {
        if (object->is_a(kvl::Model::TYPE_ID) && world)
            static_cast<kvl::Model*>(object)->set_light_set(&world->lights());
        if (object->is_a(kvl::Object3D::TYPE_ID) && !object->name().empty())
            korvel->_object_map[object->name()] = object;
        if (object->is_a(kvl::AuthorTag::TYPE_ID)) {
            const auto* tag = static_cast<kvl::AuthorTag*>(object);
            korvel->_author_tag = kvl::idstring::from_string(tag->first_text);
            korvel->_author_text = tag->second_text;
        }
        if (object->is_a(kvl::GeometryProducer::TYPE_ID)) {
            kvl::ChannelList channels;
            uint32_t vertices = 0;
            static_cast<kvl::GeometryProducer*>(object)->describe(channels, vertices);
            uint32_t size = 0;
            for (const kvl::ChannelDecl& channel : channels)
                size += korvel_channel_element_size(channel.type);
            korvel->_memory_estimate += vertices * size;
        }
        if (object->is_a(kvl::IndexProducer::TYPE_ID)) {
            uint32_t kind = 0, indices = 0;
            static_cast<kvl::IndexProducer*>(object)->describe(kind, indices);
            korvel->_memory_estimate += korvel_index_estimate(kind, indices);
        }
    }
    scene_model_loader_korvel_detail::sort_parents_first(korvel->_objects.objects);

    if (!description._material_config_name.empty()) {
        MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
        if (cache) {
            korvel->_material_config = cache->retrieve(description._material_config_name.c_str());
            korvel->_retrieved_configs.push_back(korvel->_material_config);
            kvl::ImmediateFreezeScope frozen;
            korvel->_material_config->apply_to_objects(korvel->_objects.objects, request_textures, false);
        }
    }
    return korvel;
}
