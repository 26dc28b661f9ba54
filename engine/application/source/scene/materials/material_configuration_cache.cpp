#include "scene/materials/material_configuration_cache.h"

#include "scene/materials/material_manager.h"
#include "scene/materials/material_shader_variables.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

// Failed checks name this source as the engine's error texts do.
#define MATERIALMANAGER_CHECK(expr, message)                                                           \
    do {                                                                                               \
        if (!(expr))                                                                                   \
            ::kvl::throw_check_failure("engine/application/source/materialmanager", __LINE__, #expr, (message));   \
    } while (0)

MaterialConfigurationCache::MaterialConfigurationCache() {
    register_instance(this);
}

MaterialConfigurationCache::~MaterialConfigurationCache() {
    // Managers may unretrieve the configurations their mirrors read while
    // they go, so each is taken out of the maps first.
    while (!_material_configs.empty()) {
        auto first = _material_configs.begin();
        std::unique_ptr<MaterialManager> manager = std::move(first->second.manager);
        _rev_material_configs.erase(manager.get());
        _material_configs.erase(first);
        manager.reset();
    }
}

MaterialConfigurationCache::Configs::iterator MaterialConfigurationCache::enter(const std::string& name) {
    auto entered = _material_configs.emplace(name, Config{}).first;
    entered->second.manager = std::make_unique<MaterialManager>();
    entered->second.count = 1;
    const auto rit_res = _rev_material_configs.emplace(entered->second.manager.get(), entered);
    MATERIALMANAGER_CHECK(rit_res.second, "Duplicate iterator added to MaterialConfigurationCache: " + name);
    return entered;
}

MaterialManager* MaterialConfigurationCache::retrieve(const std::string& name) {
    const auto found = _material_configs.find(name);
    if (found != _material_configs.end()) {
        ++found->second.count;
        return found->second.manager.get();
    }
    const auto entered = enter(name);
    MaterialManager& manager = *entered->second.manager;
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry* entry =
        database ? &database->lookup(kvl::idstring("material_config"), kvl::idstring(name.c_str())) : nullptr;
    if (entry && entry->valid()) {
        kvl::Node node;
        database->read_entry_node(*entry, node);
        manager.load_node(node);
    } else {
        manager.load_file(name);
    }
    return &manager;
}

MaterialManager* MaterialConfigurationCache::retrieve_from_node(const std::string& name, const kvl::Node& node) {
    const auto found = _material_configs.find(name);
    if (found != _material_configs.end()) {
        found->second.manager->load_node(node);
        ++found->second.count;
        return found->second.manager.get();
    }
    MaterialManager& manager = *enter(name)->second.manager;
    manager.load_node(node);
    return &manager;
}

void MaterialConfigurationCache::unretrieve(MaterialManager* manager) {
    if (!manager)
        return;
    const auto it = _rev_material_configs.find(manager);
    MATERIALMANAGER_CHECK(it != _rev_material_configs.end(),
                  "Unable to unretrieve material config, not found in reverse lookup");
    if (--it->second->second.count > 0)
        return;
    // Out of both maps before it goes: its own mirrors may unretrieve others.
    std::unique_ptr<MaterialManager> gone = std::move(it->second->second.manager);
    _material_configs.erase(it->second);
    _rev_material_configs.erase(it);
    gone.reset();
}

int32_t MaterialConfigurationCache::use_count(const std::string& name) const {
    const auto found = _material_configs.find(name);
    return found == _material_configs.end() ? -1 : found->second.count;
}
