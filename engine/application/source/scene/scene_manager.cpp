#include "scene/scene_manager.h"

#include "culling/culling_manager.h"
#include "korvelx/render/rendering_environment.h"

#include "application/application.h"
#include "gui/gui.h"
#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "scene/model_locker.h"
#include "render/render_interface.h"
#include "render/render_side.h"

#include "korvelx/render/atombatcher.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/utility/sort_by_dependencies.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/render/viewport.h"

#include <algorithm>

namespace ps3_name_collision {

namespace {

const kvl::idstring ALL_LIGHTS("LightSet:All Lights");

// The directory part of an object file's path, between backslashes.
std::string directory_of(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    std::string directory = slash == std::string::npos ? std::string("\\") : path.substr(0, slash + 1);
    if (directory.front() != '\\')
        directory.insert(directory.begin(), '\\');
    return directory;
}

// Waits until the render thread has drawn what it was given: it must hold
// no copy of an object that goes now.
void flush_scene_render_side() { drain_render_side(); }

template <class T>
void erase_value(std::vector<T*>& list, const T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace

SceneManager::SceneManager(const std::string& path, bool share_debug_lines)
    : _path(path), _debug_lines(share_debug_lines), _gui(std::make_unique<gui::Gui>(this)),
      _culling_manager(std::make_unique<CullingManager>()),
      _model_locker(std::make_unique<ModelLocker>(*_culling_manager)) {
    if (kvl::RenderStateObject::threaded_rendering())
        _active_shadow_light = &_render_shadow_light;
    reset_culling();
}

SceneManager::~SceneManager() {
    unload();
    _model_locker->unlock_all();
    // The default group leaves its members while they live.
    _default_group.reset();
}

void SceneManager::reset_culling() {
    // The old default group leaves its members first; clear then detaches
    // the groups of others, which delete them themselves.
    _default_group.reset();
    _culling_manager->clear();
    _default_group.reset(_culling_manager->create_group(nullptr, 1, true, nullptr, nullptr));
}

void SceneManager::freeze(uint32_t) { _render_shadow_light = _default_shadow_light; }

void SceneManager::set_global_shadow_caster(kvl::Light* light) {
    _default_shadow_light = light;
    schedule_render_state(1);
}

kvl::LightSet& SceneManager::set_of(const kvl::Light& light) {
    return light.kind() == kvl::Light::AMBIENT_CUBE ? _ambient_cube_lights : _lights;
}

void SceneManager::add_light_set(kvl::LightSet& set) {
    for (kvl::Light* light : set.lights())
        set_of(*light).add_light(light);
}

void SceneManager::remove_light_set(kvl::LightSet& set) {
    for (kvl::Light* light : set.lights())
        set_of(*light).remove_light(light);
}

void SceneManager::unload() {
    flush_scene_render_side();
    reset_culling();
    _default_shadow_light = nullptr;
    _render_shadow_light = nullptr;
    _model_locker->unlock_all();
    // The lists below are emptied whole; only the light sets outlive this.
    for (auto& object : _created_objects)
        if (object->is_a(kvl::Light::TYPE_ID))
            set_of(static_cast<kvl::Light&>(*object)).remove_light(static_cast<kvl::Light*>(object.get()));
    _created_objects.clear();
    _gui->clear();
    _renderables.clear();
    _animations.clear();
    _objects_by_name.clear();
    _animated_objects.clear();
    _shadow_casters.clear();
    for (kvl::LightSet* set : _light_sets)
        remove_light_set(*set);
    _light_sets.clear();
    _lights.clear();
    _object_files.clear();
    if (_material_manager) {
        if (MaterialConfigurationCache* cache = MaterialConfigurationCache::instance())
            cache->unretrieve(_material_manager);
        _material_manager = nullptr;
    }
    if (kvl::TextureHandles::supplier())
        _texture_handles.release_all();
}

void SceneManager::load_xml(const std::string& path) {
    static const kvl::idstring LOAD_SCENE("load_scene");
    unload();
    kvl::XMLDocument document;
    if (!document.parse_from_file(path, 0))
        return;
    for (const kvl::XMLNode* child : document.child_list())
        if (child->kind() == kvl::XMLNode::ELEMENT && child->name() == LOAD_SCENE)
            load_scene(*child);
}

void SceneManager::load_scene(const kvl::XMLNode& node) {
    static const kvl::idstring FILE("file"), MATERIALS("materials");
    if (!node.has_parameter(FILE))
        return;
    const size_t files_before = _object_files.size();
    load_objects(node.parameter_or_default(FILE, std::string()));
    const std::string materials = node.parameter_or_default(MATERIALS, std::string());
    MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
    if (node.has_parameter(MATERIALS) && cache && _object_files.size() > files_before) {
        MaterialManager* manager = cache->retrieve(materials);
        if (_material_manager)
            cache->unretrieve(_material_manager);
        _material_manager = manager;
        if (manager) {
            const std::vector<kvl::PersistentObject*>& objects = _object_files.back()->objects;
            {
                kvl::ImmediateFreezeScope frozen;
                manager->apply_to_objects(objects, true, false);
            }
            for (kvl::PersistentObject* object : objects)
                if (object->is_a(kvl::Model::TYPE_ID))
                    static_cast<kvl::Model*>(object)->apply_materials();
        }
    }
    for (const kvl::XMLNode* child : node.child_list())
        xml_node(*child);
}

void SceneManager::load_objects(const std::string& path) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files || !files->exists(path))
        return;
    kvl::Archive archive = files->open(path, "r", "", 0);
    _object_files.push_back(std::make_unique<kvl::ObjectDatabase>());
    kvl::ObjectDatabase& database = *_object_files.back();
    database.load_content(archive);
    _directory = directory_of(path);
    for (kvl::PersistentObject* object : database.objects) {
        if (object->is_a(kvl::Animatable::TYPE_ID))
            _animated_objects.push_back(static_cast<kvl::Animatable*>(object));
        if (object->is_a(kvl::Object3D::TYPE_ID) && !object->name().empty())
            _objects_by_name.emplace(object->name(), static_cast<kvl::Object3D*>(object));
        if (object->is_a(kvl::RenderableObject3D::TYPE_ID))
            _renderables.push_back(static_cast<kvl::RenderableObject3D*>(object));
        if (object->is_a(kvl::LightSet::TYPE_ID) && object->name() == ALL_LIGHTS) {
            _light_sets.push_back(static_cast<kvl::LightSet*>(object));
            add_light_set(*_light_sets.back());
        }
        if (object->is_a(kvl::Texture::TYPE_ID) && kvl::RenderDeviceResourceInterface::exists())
            kvl::RenderDeviceResourceInterface::instance()->update_texture(static_cast<kvl::Texture*>(object));
    }
    // Parents and the objects that controllers follow come first, so one
    // pass brings every transform up to date.
    kvl::sort_by_dependencies(_animated_objects);
    for (kvl::Animatable* animated : _animated_objects)
        if (animated->is_a(kvl::Object3D::TYPE_ID))
            static_cast<kvl::Object3D*>(animated)->update_world_transform();
    // Models draw only once their materials are applied: the atom lists per
    // technique come from the templates the materials name.
    for (kvl::PersistentObject* object : database.objects)
        if (object->is_a(kvl::Model::TYPE_ID)) {
            auto* model = static_cast<kvl::Model*>(object);
            model->set_light_set(&_lights);
            model->apply_materials();
        }
    // Filed once placed: an entry takes its object's matrix as it is made.
    for (kvl::PersistentObject* object : database.objects)
        if (object->is_a(kvl::RenderableObject3D::TYPE_ID))
            _default_group->add_object(static_cast<kvl::Renderable*>(static_cast<kvl::RenderableObject3D*>(object)));
}

void SceneManager::render(kvl::ViewPort& viewport, kvl::RenderDevice& device) {
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    kvl::RenderingEnvironmentState saved;
    if (environment) {
        saved.capture(*environment);
        set_render_words(*environment);
    }
    struct RestoreSceneEnvironment {
        kvl::RenderingEnvironment* environment;
        const kvl::RenderingEnvironmentState& saved;
        ~RestoreSceneEnvironment() {
            if (environment)
                saved.apply(*environment);
        }
    } restore{environment, saved};
    // A top viewport has no parent; setting none empties its list from the
    // frame before.
    viewport.set_parent(nullptr);
    viewport.add_renderable(&_render_step);
    viewport.render(device);
}

void SceneManager::RenderStep::render(kvl::RenderDevice& device) {
    device.begin_scene();
    // Without a camera (a released director, a camera that is gone) the
    // viewport shows nothing of the scene; its layers still clear.
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->camera) {
        device.render_layers();
        return;
    }
    _scene.render_contents(device);
    device.render_layers();
}

void SceneManager::set_render_words(kvl::RenderingEnvironment& environment) {
    environment.global_shadow_caster = *_active_shadow_light;
    environment.light_set = &_lights;
    environment.scene = this;
}

void SceneManager::render_contents(kvl::RenderDevice& device) {
    render_objects(device);
    render_batches(device);
    render_gui(device);
    _debug_lines.render(device);
}

void SceneManager::render_objects(kvl::RenderDevice& device) {
    render_filed(device, CullingManager::SCENE_QUERY, {});
    render_unfiled(device);
}

void SceneManager::render_filed(kvl::RenderDevice& device, uint32_t flags,
                                std::span<const kvl::OcclusionVolume> occluders) {
    // Under threaded rendering the sets change only at the freeze, so the
    // render side reads them here.
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->camera)
        return;
    _culling_manager->query(_drawn, *environment->camera, flags, false, occluders);
    for (kvl::Renderable* each : _drawn)
        each->render(device);
    _drawn.clear();
}

void SceneManager::render_unfiled(kvl::RenderDevice& device) {
    for (const auto& created : _created_objects)
        if (created->is_a(kvl::RenderableObject3D::TYPE_ID))
            static_cast<kvl::RenderableObject3D*>(created.get())->render(device);
}

void SceneManager::render_batches(kvl::RenderDevice& device) {
    if (kvl::atombatcher::AtomBatcherManager* batchers = kvl::atombatcher::AtomBatcherManager::instance())
        batchers->render(device);
}

void SceneManager::update() {
    update_scene_objects();
    rebuild_culling_bounds();
}

void SceneManager::update_scene_objects() {
    for (kvl::Animatable* animated : _animated_objects)
        animated->apply_controllers();
    _gui->update();
}

void SceneManager::rebuild_culling_bounds() { _culling_manager->rebuild_bounds(_lights, _ambient_cube_lights); }

void SceneManager::render_gui(kvl::RenderDevice& device) { _gui->render_scene_workspaces(device); }

kvl::Object3D* SceneManager::get_object(kvl::idstring name) const {
    const auto found = _objects_by_name.find(name);
    return found == _objects_by_name.end() ? nullptr : found->second;
}

kvl::Camera* SceneManager::create_camera() {
    auto camera = std::make_unique<kvl::Camera>();
    kvl::Camera* made = camera.get();
    made->apply_controllers();
    _animated_objects.push_back(made);
    _created_objects.push_back(std::move(camera));
    return made;
}

kvl::Light* SceneManager::create_light(const std::string& flags, const std::string& projection_texture) {
    auto light = std::make_unique<kvl::Light>();
    kvl::Light* made = light.get();
    made->set_properties(flags);
    if (flags.find("cube_projection") != std::string::npos || flags.find("plane_projection") != std::string::npos)
        if (kvl::TextureHandles::supplier())
            made->set_projection_texture(_texture_handles.get(projection_texture, 0, 0));
    if (made->kind() == kvl::Light::AMBIENT_CUBE)
        made->set_far_range(1000.0f);
    made->apply_controllers();
    _created_objects.push_back(std::move(light));
    _animated_objects.push_back(made);
    set_of(*made).add_light(made);
    return made;
}

void SceneManager::forget_created(kvl::Object3D* object) {
    erase_value(_animated_objects, static_cast<kvl::Animatable*>(object));
    const auto owned = std::find_if(_created_objects.begin(), _created_objects.end(),
                                    [object](const auto& created) { return created.get() == object; });
    if (owned == _created_objects.end())
        return;
    flush_scene_render_side();
    _created_objects.erase(owned);
}

void SceneManager::delete_camera(kvl::Camera* camera) {
    if (camera)
        forget_created(camera);
}

void SceneManager::delete_light(kvl::Light* light) {
    if (!light)
        return;
    set_of(*light).remove_light(light);
    if (_default_shadow_light == light)
        set_global_shadow_caster(nullptr);
    forget_created(light);
}

void SceneManager::freeze_object(kvl::Object3D* object) {
    if (!object)
        return;
    object->apply_controllers();
    erase_value(_animated_objects, static_cast<kvl::Animatable*>(object));
}

void SceneManager::unlock_models(kvl::idstring name) { _model_locker->unlock(name); }

void SceneManager::set_lock_enable(kvl::idstring name, bool enabled) { _model_locker->set_lock_enable(name, enabled); }

kvl::Material* SceneManager::material(kvl::idstring name) const {
    // A scene without a material configuration has no materials to give.
    return _material_manager ? _material_manager->find(name) : nullptr;
}

} // namespace ps3_name_collision
