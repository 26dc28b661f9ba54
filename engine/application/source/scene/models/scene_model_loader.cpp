#include "scene/models/scene_model_loader.h"

#include "decals/decal_surface.h"
#include "particlesystem/effect_manager.h"

#include "context/context.h"
#include "scene/models/geometry_hand_off_queue.h"
#include "scene/materials/material_manager.h"
#include "scene/models/scene_model_loader_bodies.h"
#include "scene/models/scene_model_loader_data.h"

#include "physics/bodies/body_database.h"
#include "physics/cloth/cloth_desc.h"
#include "physics/constraints/constraints_init.h"
#include "physics/constraints/vehicle_info.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/image/general_image_parser.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/modelinstance.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/compiled_file_path.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <algorithm>
#include <cmath>
#include <sstream>

struct SceneModelLoader::Reading {
    std::unique_ptr<DynamicObjectData> description;
    bool request_textures = true;
    kvl::idstring owner;
    bool korvel_read = false;
    bool korvel_was_cached = false;
    KvlDatabase* korvel = nullptr;
    std::string cooked_path;
    std::vector<const kvl::Node*> bodies;
    // Read once the models' atoms are in their final order.
    const kvl::Node* decal_surfaces = nullptr;
};

namespace scene_model_loader_detail {

bool ends_with_xml(const std::string& file) {
    return file.size() >= 4 && file.compare(file.size() - 4, 4, ".xml") == 0;
}

// Tags that look objects up in the korvel data: they need its korvel tag first.
bool names_objects(const std::string& tag) {
    static const char* const tags[] = {"object", "ghost", "lod_object", "body", "phantom", "cloth", "rope",
                                       "morph_target", "constraints", "light", "graphic_group",
                                       "decal_surfaces", "vehicle", "occluder", "map", "effect_spawner",
                                       "effect_surface", "sweepers"};
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// Tags whose readers belong to subsystems the engine does not have yet.
bool reader_missing(const std::string& tag) {
    static const char* const tags[] = {"light"};
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

kvl::Vector3 read_vector3_text(const std::string& text) {
    std::istringstream in(text);
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (float& component : v)
        if (!(in >> component))
            break;
    return {v[0], v[1], v[2]};
}

} // namespace scene_model_loader_detail

namespace smld = scene_model_loader_detail;

SceneModelLoader::SceneModelLoader() = default;

SceneModelLoader::~SceneModelLoader() {
    _clone_manager.release_all();
    purge({}, true);
}

SceneModelLoader::DynamicObjectData* SceneModelLoader::load_object_file(const std::string& file, bool request_textures,
                                                                         kvl::idstring owner) {
    GeometryHandOffQueue::instance().clear();
    Reading reading;
    reading.request_textures = request_textures;
    reading.owner = owner;
    kvl::Node root;
    if (smld::ends_with_xml(file)) {
        const Context* context = Context::instance();
        const std::string objects_path = context ? context->_object_path : "\\data\\objects\\";
        kvl::XMLDocument document;
        if (!document.parse_from_file(objects_path + file, 0))
            return nullptr;
        if (document.kind() != kvl::XMLNode::ELEMENT || document.name() != kvl::idstring("dynamic_object")) {
            kvl::log_err << "[SceneModelLoader] Unknown xml file." << std::endl;
            return nullptr;
        }
        root.from_xml_node(document);
    } else {
        kvl::MainDatabase* database = kvl::MainDatabase::instance();
        if (!database)
            return nullptr;
        const kvl::DatabaseEntry& entry = database->lookup(kvl::idstring("object"), kvl::idstring(file.c_str()));
        if (!entry.valid())
            return nullptr;
        database->read_entry_node(entry, root);
        reading.cooked_path = kvl::cooked_file_path(entry.file_name(), 0);
    }

    reading.description = std::make_unique<DynamicObjectData>(file);
    for (const kvl::Node& child : root.children())
        if (!read_tag(reading, child))
            return nullptr;
    if (!finish_reading(reading))
        return nullptr;
    DynamicObjectData* description = reading.description.release();
    _object_cache[file] = description;
    return description;
}

void SceneModelLoader::read_effect_spawner(DynamicObjectData& d, const kvl::Node& node) {
    static const kvl::idstring OBJECT("object"), EFFECT("effect"), ACTIVE("active"), FADE_KILL("fade_kill"),
        ASSIGN_PARENT("assign_parent"), FORCE_SYNCH("force_synch");
    if (!node.has_parameter(OBJECT))
        return;
    auto description = std::make_unique<EffectSpawnerDescription>();
    description->object = node.parameter_id(OBJECT);
    EffectSpawnerParameters& parameters = description->parameters;
    node.get_parameter(EFFECT, parameters.effect);
    node.get_parameter(ACTIVE, parameters.active);
    node.get_parameter(FADE_KILL, parameters.fade_kill);
    node.get_parameter(ASSIGN_PARENT, parameters.assign_parent);
    node.get_parameter(FORCE_SYNCH, parameters.force_synch);
    const kvl::idstring effect = parameters.effect;
    d._effect_spawners.push_back(std::move(description));
    // The definition is in memory before any spawner of the file needs it.
    if (!_effect_manager || effect.empty())
        return;
    try {
        _effect_manager->load_effect(effect, false);
    } catch (const std::exception& error) {
        kvl::log_err << "[SceneModelLoader] Cannot load effect " << effect.c_str() << " for an effect spawner in "
                     << d._file_name << ": " << error.what() << std::endl;
    }
}

bool SceneModelLoader::read_tag(Reading& reading, const kvl::Node& node) {
    DynamicObjectData& d = *reading.description;
    const std::string tag = node.name().c_str();
    if (tag == "korvel")
        return read_korvel_tag(reading, node);
    if (smld::names_objects(tag) && !reading.korvel_read) {
        kvl::log_err << "[SceneModelLoader] No korvel tag before object tags in " << d._file_name << std::endl;
        return false;
    }
    if (smld::reader_missing(tag)) {
        kvl::log_err << "[SceneModelLoader] No reader for the tag " << tag << " in " << d._file_name << std::endl;
        return true;
    }
    static const kvl::idstring NAME("name"), EFFECT("effect"), OBJECT("object"), PLAYING("playing"),
        START_TIME("start_time"), SOURCE("source"), CUE("cue"), BANK("bank"), MATERIAL("material");
    if (tag == "effect_spawner") {
        read_effect_spawner(d, node);
    } else if (tag == "effect_surface") {
        if (!node.require_parameter(NAME) || !node.require_parameter(EFFECT) || !node.require_parameter(OBJECT))
            return true;
        d._effect_surface_indices[node.parameter_id(NAME)] = static_cast<int32_t>(d._effect_surfaces.size());
        d._effect_surfaces.push_back(std::make_unique<EffectSurfaceDescription>());
    } else if (tag == "decal_surfaces") {
        reading.decal_surfaces = &node;
        read_object_children(d, node);
    } else if (tag == "constraints") {
        // A later constraints node replaces an earlier one.
        auto constraints = std::make_shared<ConstraintsInit>();
        constraints->read(node, _current_objects);
        d._constraints = std::move(constraints);
    } else if (tag == "vehicle") {
        d._vehicle = std::make_unique<VehicleInfo>();
        d._vehicle->read(node);
    } else if (tag == "animation_set") {
        if (node.require_parameter(NAME))
            d._animation_set = node.parameter_id(NAME);
    } else if (tag == "object" || tag == "ghost") {
        read_object_settings(d, node, true);
    } else if (tag == "lod_object") {
        read_lod_object(d, node);
    } else if (tag == "body" || tag == "phantom") {
        reading.bodies.push_back(&node);
    } else if (tag == "sweepers") {
        read_sweepers(reading, node);
    } else if (tag == "graphic_group") {
        read_graphic_group(d, node);
    } else if (tag == "animation_group") {
        AnimationGroupDescription group;
        group.name = node.has_parameter(NAME) ? node.parameter_id(NAME) : kvl::idstring();
        node.get_parameter(PLAYING, group.playing);
        if (node.has_parameter(START_TIME)) {
            if (node.parameter(START_TIME) == "random")
                group.random_start = true;
            else
                node.get_parameter(START_TIME, group.start_time);
        }
        d._animation_groups.push_back(group);
        for (const kvl::Node& child : node.children())
            d._animation_group_of[child.has_parameter(NAME) ? child.parameter_id(NAME) : kvl::idstring()] =
                group.name;
    } else if (tag == "occluder") {
        read_object_node(d, node);
        d._occluders.push_back(node.has_parameter(NAME) ? node.parameter_id(NAME) : kvl::idstring());
    } else if (tag == "map") {
        read_object_node(d, node);
        MapDescription map;
        map.name = node.has_parameter(NAME) ? node.parameter_id(NAME) : kvl::idstring();
        for (const kvl::Node& child : node.children())
            if (child.name() == OBJECT)
                map.objects.push_back(child.has_parameter(NAME) ? child.parameter_id(NAME) : kvl::idstring());
        d._maps.push_back(map);
    } else if (tag == "ambient") {
        AmbientSoundDescription sound;
        node.get_parameter(SOURCE, sound.source);
        node.get_parameter(CUE, sound.cue);
        node.get_parameter(BANK, sound.bank);
        d._ambient_sounds.push_back(sound);
    } else if (tag == "cloth") {
        if (_current_objects) {
            auto cloth = std::make_unique<ClothDesc>();
            try {
                cloth->parse(node, *_current_objects, d._file_name);
            } catch (const kvl::ErrorWithCStack& error) {
                kvl::log_err << "[SceneModelLoader] " << error.what() << " in " << d._file_name << std::endl;
                return false;
            }
            d._cloths.push_back(std::move(cloth));
        }
        read_object_settings(d, node, true);
    } else if (tag == "rope") {
        if (_current_objects)
            if (auto rope = read_rope_description(node, *_current_objects, d._file_name))
                d._ropes.push_back(std::move(rope));
    } else if (tag == "water_sampler") {
        auto sampler = std::make_unique<WaterSamplerDesc>();
        sampler->load(node);
        d._water_samplers.push_back(std::move(sampler));
    } else if (tag == "morph_target") {
        static const kvl::idstring BASE("base"), EXPRESSION("expression");
        MorphTargetDescription morph;
        morph.name = node.parameter_id(NAME);
        morph.base = node.parameter_id(BASE);
        for (const kvl::Node& child : node.children())
            if (child.name() == EXPRESSION)
                morph.expressions.push_back({child.parameter_id(NAME), child.parameter_id(OBJECT)});
        d._morph_targets.push_back(std::move(morph));
    } else if (tag == "custom_geometry") {
        CustomGeometryDescription geometry;
        node.get_parameter(NAME, geometry.name);
        node.get_parameter(MATERIAL, geometry.material);
        d._custom_geometries.push_back(geometry);
    } else {
        d._script_data.make_child(node.name()) = node;
    }
    return true;
}

bool SceneModelLoader::read_korvel_tag(Reading& reading, const kvl::Node& node) {
    static const kvl::idstring FILE("file"), ORIENTATION("orientation_object"), MATERIALS("materials"),
        VIEWPORTS("viewports"), RELEASE("unreferenced_texture_release");
    DynamicObjectData& d = *reading.description;
    if (reading.korvel_read)
        throw std::runtime_error("[SceneModelLoader] Encountered korvel tag more than once for file " + d._file_name);
    if (!node.require_parameter(FILE) || !node.require_parameter(ORIENTATION))
        return false;
    reading.korvel_read = true;
    d._korvel_file = kvl::normalize_path(node.parameter(FILE), false, false);
    d._body_database->set_file_name(d._korvel_file);
    d._material_config_name =
        node.has_parameter(MATERIALS)
            ? kvl::idstring::from_string(kvl::normalize_path(node.parameter(MATERIALS), false, false))
            : kvl::idstring();
    reading.korvel_was_cached = _korvel_cache.count(korvel_cache_key(d)) != 0;
    KvlDatabase* korvel = open_korvel_file(d, reading.request_textures, reading.owner);
    if (!korvel) {
        kvl::log_err << "[SceneModelLoader] Unable to load korvel data from " << d._file_name << std::endl;
        return false;
    }
    reading.korvel = korvel;
    d._orientation_object = node.parameter_id(ORIENTATION);
    if (korvel->_object_map.count(d._orientation_object)) {
        for (const auto& [name, file] : korvel->_orientation_files)
            if (!korvel->_object_map.count(name))
                kvl::throw_check_failure("engine/application/source/scenemodel", __LINE__, "obj3d",
                                         "Unable to find node which existed previously");
        korvel->_orientation_files[d._orientation_object] = d._file_name;
    }
    d._author_tag = korvel->_author_tag;
    d._author_text = korvel->_author_text;
    if (node.has_parameter(VIEWPORTS)) {
        uint32_t mask = 0;
        std::string text = node.parameter(VIEWPORTS);
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('|', start);
            if (text.substr(start, end == std::string::npos ? std::string::npos : end - start) == "default")
                mask = 1;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        d._viewports = mask;
    }
    node.get_parameter(RELEASE, d._unreferenced_texture_release);
    _current_objects = &korvel->_object_map;
    return true;
}

void SceneModelLoader::read_sweepers(Reading& reading, const kvl::Node& node) {
    static const kvl::idstring GROUP("group_name"), FROM("from_local"), TO("to_local"), LIFE("life"),
        COLOR("color"), ALPHA("alpha"), ASPECT("aspect"), FOLLOW("follow"), TEXTURE("texture"),
        TEMPLATE("rendertemplate"), OBJECT("object");
    for (const kvl::Node& child : node.children()) {
        if (!child.has_parameter(GROUP))
            continue;
        auto sweeper = std::make_unique<SweeperDescription>();
        if (child.has_parameter(FROM))
            sweeper->from_local = smld::read_vector3_text(child.parameter(FROM));
        if (child.has_parameter(TO))
            sweeper->to_local = smld::read_vector3_text(child.parameter(TO));
        child.get_parameter(LIFE, sweeper->life);
        int color = 0xFFFFFF;
        child.get_parameter(COLOR, color);
        float alpha = 1.0f;
        child.get_parameter(ALPHA, alpha);
        sweeper->color = (static_cast<uint32_t>(color) & 0xFFFFFF) | static_cast<uint32_t>(alpha * 255.0f) << 24;
        float aspect = 1.0f;
        child.get_parameter(ASPECT, aspect);
        const kvl::Vector3 d = sweeper->to_local - sweeper->from_local;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        sweeper->aspect_per_length = aspect / length;
        child.get_parameter(FOLLOW, sweeper->follow);
        if (child.has_parameter(TEXTURE)) {
            kvl::MainDatabase* database = kvl::MainDatabase::instance();
            const kvl::DatabaseEntry* entry =
                database ? &database->lookup(kvl::idstring("texture"), child.parameter_id(TEXTURE)) : nullptr;
            if (entry && entry->valid()) {
                auto* parser = new kvl::GeneralImageParser(0, 0);
                const std::string& root = database->root();
                parser->set_name(root.empty() ? entry->file_name() : root + "/" + entry->file_name());
                auto* texture = new kvl::SimpleTexture;
                texture->set_producer(parser);
                sweeper->image_parser = parser;
                sweeper->texture = texture;
                if (kvl::RenderDeviceResourceInterface* device = kvl::RenderDeviceResourceInterface::instance())
                    device->update_texture(texture);
            }
        }
        child.get_parameter(TEMPLATE, sweeper->render_template);
        child.get_parameter(OBJECT, sweeper->object);
        child.get_parameter(GROUP, sweeper->group_name);
        reading.description->_sweepers.push_back(std::move(sweeper));
    }
}

bool SceneModelLoader::finish_reading(Reading& reading) {
    DynamicObjectData& d = *reading.description;
    if (!reading.korvel_read) {
        kvl::log_err << "[SceneModelLoader] No korvel tag before object tags in " << d._file_name << std::endl;
        return false;
    }
    KvlDatabase& korvel = *reading.korvel;
    // Atoms first: reordering them replaces the models' index data, which
    // the bodies' and decal surfaces' meshes read and keep accessors to.
    if (!reading.korvel_was_cached) {
        for (const auto& [name, object] : korvel._object_map) {
            if (!object->is_a(kvl::Model::TYPE_ID))
                continue;
            auto& model = static_cast<kvl::Model&>(*object);
            model.optimize_atom_order();
            if (!model.atoms().empty() && !model.atoms()[0].geometry.empty())
                kvl::assign_uv_sets(model.atoms()[0].geometry[0], model.materials());
        }
    }

    kvl::Archive cooked;
    if (!reading.cooked_path.empty())
        if (kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance())
            if (files->exists(reading.cooked_path))
                cooked = files->open(reading.cooked_path, "r", "", 0);
    for (const kvl::Node* body : reading.bodies)
        add_body_description(*d._body_database, *body, *_current_objects, cooked);
    for (const kvl::Node* body : reading.bodies)
        read_object_children(d, *body);
    if (reading.decal_surfaces) {
        auto surfaces = std::make_unique<DecalSurfaceData>(d._file_name);
        surfaces->load(*reading.decal_surfaces, *_current_objects, korvel._material_config);
        d._decal_surfaces = std::move(surfaces);
    }

    {
        kvl::ImmediateFreezeScope frozen;
        for (const auto& [name, settings] : d._object_settings) {
            if (!settings.hidden)
                continue;
            const auto found = _current_objects->find(name);
            if (found != _current_objects->end() && found->second->is_a(kvl::RenderableObject3D::TYPE_ID))
                static_cast<kvl::RenderableObject3D*>(found->second)->set_visibility(false);
        }
    }

    std::vector<kvl::PersistentObject*>& objects = korvel._objects.objects;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]->is_a(kvl::Model::TYPE_ID))
            continue;
        auto* model = static_cast<kvl::Model*>(objects[i]);
        if (model->is_instanced())
            continue;
        const auto settings = d._object_settings.find(model->name());
        if (settings != d._object_settings.end() && !settings->second.instance_struct.empty()) {
            auto* instance = new kvl::atombatcher::ModelInstance(*model, settings->second.instance_struct,
                                                                  settings->second.instance_group);
            instance->set_name(model->name());
            instance->take_place_of(*model);
            objects[i] = instance;
            if (!model->name().empty())
                korvel._object_map[model->name()] = instance;
            korvel._replaced_models.push_back(model);
        } else {
            GeometryHandOffQueue::instance().offer_upload(*model);
        }
    }
    GeometryHandOffQueue::instance().process();
    ++korvel._ref_count;
    return true;
}
