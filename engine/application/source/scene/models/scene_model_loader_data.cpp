#include "scene/models/scene_model_loader_data.h"

#include "decals/decal_surface.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"

#include "physics/bodies/body_database.h"
#include "physics/cloth/cloth_desc.h"
#include "physics/constraints/vehicle_info.h"

#include "korvelx/image/image_parser.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/model.h"

SceneModelLoader::SweeperDescription::~SweeperDescription() {
    if (texture) {
        kvl::RenderDeviceResourceInterface* device = kvl::RenderDeviceResourceInterface::instance();
        if (device && device->_device)
            device->release_texture(texture);
        delete texture;
    }
    delete image_parser;
}

SceneModelLoader::DynamicObjectData::DynamicObjectData(const std::string& file_name)
    : _file_name(file_name), _body_database(std::make_unique<BodyDatabase>()),
      _script_data(kvl::idstring("dynamic_object"), false) {}

SceneModelLoader::DynamicObjectData::~DynamicObjectData() = default;

SceneModelLoader::KvlDatabase::~KvlDatabase() {
    for (kvl::Model* model : _replaced_models)
        delete model;
    _replaced_models.clear();
    _object_map.clear();
    std::vector<MaterialManager*> retrieved;
    retrieved.swap(_retrieved_configs);
    if (MaterialConfigurationCache* cache = MaterialConfigurationCache::instance())
        for (MaterialManager* config : retrieved)
            cache->unretrieve(config);
}

std::string korvel_cache_key(const SceneModelLoader::DynamicObjectData& description) {
    return description._korvel_file + description._material_config_name.c_str();
}
