#include "particlesystem/model_groups.h"

#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "world/world.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/objects/clone_manager.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <map>

namespace effects_tng {

namespace {

std::map<kvl::idstring, std::unique_ptr<ModelFileCache::Record>>& open_files() {
    static std::map<kvl::idstring, std::unique_ptr<ModelFileCache::Record>> files;
    return files;
}

const kvl::DatabaseEntry* database_entry(kvl::idstring type, kvl::idstring name) {
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (!database)
        return nullptr;
    const kvl::DatabaseEntry& entry = database->lookup(type, name);
    return entry.valid() ? &entry : nullptr;
}

} // namespace

// ------------------------------------------------------------ ModelFileCache

ModelFileCache::Record::Record()
    : objects(std::make_unique<kvl::ObjectDatabase>()), clones(std::make_unique<kvl::CloneManager>()) {}

ModelFileCache::Record::~Record() {
    // The clones reference the file's objects: they go first.
    clones.reset();
    objects.reset();
}

ModelFileCache::Record* ModelFileCache::open(kvl::idstring model) {
    auto& files = open_files();
    const auto it = files.find(model);
    if (it != files.end()) {
        ++it->second->uses;
        return it->second.get();
    }
    static const kvl::idstring model_type("model");
    const kvl::DatabaseEntry* entry = database_entry(model_type, model);
    if (!entry)
        return nullptr;
    kvl::Archive archive = kvl::MainDatabase::instance()->open_file(*entry, "r");
    if (!kvl::is_valid_archive(archive))
        return nullptr;
    auto record = std::make_unique<Record>();
    // A damaged file leaves what it read: the group finds its object or not.
    try {
        record->objects->load_content(archive);
    } catch (const std::exception& error) {
        kvl::log_err << "[ModelGroups] " << error.what() << std::endl;
    }
    record->uses = 1;
    Record* opened = record.get();
    files[model] = std::move(record);
    return opened;
}

void ModelFileCache::release(kvl::idstring model) {
    auto& files = open_files();
    const auto it = files.find(model);
    if (it == files.end())
        return;
    if (--it->second->uses <= 0)
        files.erase(it);
}

int32_t ModelFileCache::uses(kvl::idstring model) {
    const auto& files = open_files();
    const auto it = files.find(model);
    return it == files.end() ? 0 : it->second->uses;
}

// ---------------------------------------------------------------- ModelGroup

ModelGroup::ModelGroup(ModelGroups& owner, kvl::idstring model, kvl::idstring object, kvl::idstring material_config)
    : _owner(owner), _model(model), _object(object), _material_config_name(material_config) {}

ModelGroup::~ModelGroup() {
    _instance_group.reset();
    if (_material_config)
        if (MaterialConfigurationCache* cache = MaterialConfigurationCache::instance())
            cache->unretrieve(_material_config);
    if (_file) {
        if (_clone_handle >= 0)
            _file->clones->release(static_cast<uint32_t>(_clone_handle));
        ModelFileCache::release(_model);
    }
}

void ModelGroup::set_up() {
    static const kvl::idstring material_config_type("material_config");
    if (!database_entry(material_config_type, _material_config_name)) {
        kvl::log_wrn << "[ModelGroups] Failed finding material config " << _material_config_name.to_string()
                     << std::endl;
        return;
    }
    _file = ModelFileCache::open(_model);
    if (!_file) {
        kvl::log_wrn << "[ModelGroups] Failed opening model/korvel: " << _model.to_string() << " not found. "
                     << std::endl;
        return;
    }
    kvl::PersistentObject* found = nullptr;
    for (kvl::PersistentObject* object : _file->objects->objects)
        if (object->name() == _object) {
            found = object;
            break;
        }
    if (!found || !found->is_a(kvl::Model::TYPE_ID)) {
        kvl::log_wrn << "[ModelGroups] Object " << _object.to_string() << " in model/korvel " << _model.to_string()
                     << " does not exist, or is not a mesh. " << std::endl;
        ModelFileCache::release(_model);
        _file = nullptr;
        return;
    }
    _clone_handle = _file->clones->clone({found});
    std::vector<kvl::PersistentObject*> models;
    _file->clones->objects_of_type(static_cast<uint32_t>(_clone_handle), kvl::Model::TYPE_ID, models);
    KVL_CHECK_MSG(models.size() != 0, "Cloned model missing");
    _clone = static_cast<kvl::Model*>(models[0]);
    if (World* world = World::instance())
        _clone->set_light_set(&world->lights());

    // The material goes on at once, not at the next freeze.
    kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance();
    const bool saved = freezer ? freezer->immediate() : false;
    if (freezer)
        freezer->set_immediate(true);
    if (MaterialConfigurationCache* cache = MaterialConfigurationCache::instance()) {
        _material_config = cache->retrieve(_material_config_name.to_string());
        if (_material_config)
            _material_config->apply_to_model(*_clone, nullptr, false);
    }
    if (freezer)
        freezer->restore_freeze_flag(saved);

    _instance_group = std::make_unique<kvl::ModelInstanceGroup>(*_clone, false);
    _instance_group->add_matrix_list(&_instances);
}

// --------------------------------------------------------------- ModelGroups

ModelGroups::~ModelGroups() {
    for (ModelGroup* group : _groups)
        delete group;
}

ModelGroup& ModelGroups::ref(kvl::idstring model, kvl::idstring object, kvl::idstring material_config) {
    for (ModelGroup* group : _groups)
        if (group->matches(model, object, material_config)) {
            ++group->_references;
            return *group;
        }
    auto* group = new ModelGroup(*this, model, object, material_config);
    _groups.push_back(group);
    group->set_up();
    group->_references = 1;
    return *group;
}

void ModelGroups::unref(kvl::idstring model, kvl::idstring object, kvl::idstring material_config) {
    const auto it = std::find_if(_groups.begin(), _groups.end(), [&](const ModelGroup* group) {
        return group->matches(model, object, material_config);
    });
    ModelGroup* nc_group_ref = it == _groups.end() ? nullptr : *it;
    KVL_CHECK_MSG(nc_group_ref != 0, "unref on model group that did not exist");
    if (nc_group_ref->_references-- == 1)
        _groups.erase(it);
    if (nc_group_ref->_references == 0)
        delete nc_group_ref;
}

void ModelGroups::prepare() {
    for (ModelGroup* group : _groups) {
        group->_instances.resize(static_cast<size_t>(std::max(group->_instance_count.load(), 0)));
        group->_instance_count = 0;
    }
}

void ModelGroups::freeze() {
    for (ModelGroup* group : _groups)
        if (group->_instance_group)
            group->_instance_group->freeze(4);
}

void ModelGroups::render(kvl::RenderDevice& device) {
    for (ModelGroup* group : _groups)
        if (group->_instance_group)
            group->_instance_group->render(device);
}

} // namespace effects_tng
