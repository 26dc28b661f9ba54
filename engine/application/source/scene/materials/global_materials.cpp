// The global materials: loaded once at start-up into the default manager,
// whose "GLOBAL" material becomes the global material of rendering.
#include "scene/materials/material_manager.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/materials/material.h"
#include "korvelx/render/rendering_environment.h"

namespace global_materials_detail {
kvl::Material* global_material_value = nullptr;
}

namespace gmd = global_materials_detail;

void load_global_materials(kvl::idstring core_entry, const std::string& file, kvl::idstring config_entry) {
    MaterialManager& manager = MaterialManager::default_manager();
    if (kvl::MainDatabase* database = kvl::MainDatabase::instance()) {
        const kvl::DatabaseEntry& settings = database->lookup(kvl::idstring("settings"), core_entry);
        if (settings.valid()) {
            kvl::Node node;
            database->read_entry_node(settings, node);
            manager.load_node(node);
        }
    }
    if (!file.empty())
        manager.load_file(file);
    if (kvl::MainDatabase* database = kvl::MainDatabase::instance()) {
        const kvl::DatabaseEntry& config = database->lookup(kvl::idstring("material_config"), config_entry);
        if (config.valid()) {
            kvl::Node node;
            database->read_entry_node(config, node);
            manager.load_node(node);
        }
    }
    gmd::global_material_value = manager.find(kvl::idstring("GLOBAL"));
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance())
        environment->global_material_configuration = gmd::global_material_value;
}

kvl::Material* global_material() {
    return gmd::global_material_value;
}

void release_global_materials() {
    if (gmd::global_material_value)
        if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance())
            if (environment->global_material_configuration == gmd::global_material_value)
                environment->global_material_configuration = nullptr;
    gmd::global_material_value = nullptr;
    MaterialManager::default_manager().clear(true);
}
