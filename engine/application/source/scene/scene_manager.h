#pragma once
// A scene: the objects of its object files, as its scene XML names them, and
// the cameras and lights its scripts create. Every frame the scene applies
// the controllers of its animated objects and rebuilds its culling manager's
// light boxes; a viewport draws its renderables. The scene submits every
// renderable it holds, and models test the frustum themselves.
#include "scene/scene_debug_lines.h"

#include "korvelx/drawing/occluder_quads.h"
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/scene/scene_base.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <span>
#include <vector>

class CullingManager;
class MaterialManager;

namespace culling_manager {
class Group;
}

namespace gui {
class Gui;
}

namespace kvl {
class Animatable;
class Camera;
class Light;
class Material;
class Object3D;
class ObjectDatabase;
class RenderableObject3D;
class RenderDevice;
class RenderingEnvironment;
struct RampedValue;
struct Vector3;
class ViewPort;
class XMLNode;
} // namespace kvl

// The scene class's own namespace keeps it apart from other scene managers.
namespace ps3_name_collision {

class ModelLocker;

class SceneManager : public kvl::ScriptReference<SceneManager>, public kvl::SceneBase, public kvl::RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0x944A990D;
    static constexpr const char* TYPE_NAME = "SceneManager";
    static void register_script_methods(kvl::script::ClassBinding<SceneManager>& binding);

    // path: where the scene's own files lie, ending with a backslash. A
    // scene that shares debug lines draws the engine's; others own theirs.
    explicit SceneManager(const std::string& path, bool share_debug_lines = false);
    ~SceneManager() override;
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Unloads, then handles every "load_scene" node of the scene XML file.
    virtual void load_xml(const std::string& path);
    // The frame's step: the controllers of the animated objects, then the
    // culling manager's light boxes.
    virtual void update();
    // Hooks of the application: once when start-up is done, and at each
    // program switch. A plain scene has nothing to do at either.
    virtual void start() {}
    virtual void program_switch() {}
    // Empties the scene; the created cameras and lights go too.
    virtual void unload();
    // Loads one object file; nothing when the file system does not know it.
    virtual void load_objects(const std::string& path);
    // One child of a "load_scene" node: object, ghost, light,
    // default_shadow_light or animation_group; others are ignored.
    virtual void xml_node(const kvl::XMLNode& node);
    // A "load_scene" node: nothing without "file".
    virtual void load_scene(const kvl::XMLNode& node);
    // The render thread's copy of the default shadow light.
    void freeze(uint32_t flags) override;

    bool loaded() const { return !_object_files.empty(); }
    // The named object of the loaded files, or null.
    kvl::Object3D* get_object(kvl::idstring name) const;
    kvl::Camera* create_camera();
    // Kind and flag words joined by "|"; with "cube_projection" or
    // "plane_projection" the texture of that name becomes the projection.
    kvl::Light* create_light(const std::string& flags, const std::string& projection_texture = std::string());
    void delete_camera(kvl::Camera* camera);
    void delete_light(kvl::Light* light);
    // Applies the object's controllers once and stops animating it.
    void freeze_object(kvl::Object3D* object);
    void set_global_shadow_caster(kvl::Light* light);
    kvl::Light* global_shadow_caster() const { return _default_shadow_light; }
    // What rendering reads: the render copy under threaded rendering.
    kvl::Light* active_shadow_light() const { return *_active_shadow_light; }
    // The material of that name in the scene's configuration, or null.
    kvl::Material* material(kvl::idstring name) const;
    MaterialManager* material_manager() const { return _material_manager; }
    bool is_shadow_caster(kvl::idstring name) const { return _shadow_casters.count(name) != 0; }

    // Animation groups: a length and a ramp that drives the bound objects.
    // Unknown names log and answer 0 or false.
    void bind_animation(kvl::idstring group, kvl::Animatable* object);
    void anim_play(kvl::idstring name, float speed);
    void anim_play_to(kvl::idstring name, float target, float speed);
    void anim_stop(kvl::idstring name);
    void anim_set_time(kvl::idstring name, float time);
    float anim_time(kvl::idstring name);
    float anim_length(kvl::idstring name);
    bool has_animation(kvl::idstring name) const { return _animations.count(name) != 0; }
    bool anim_is_playing(kvl::idstring name);

    // The ambient-cube file: a count, then per light its range, position
    // and six side colours.
    void save_ambient_cubes(const std::vector<kvl::Light*>& lights, const std::string& path);
    void load_ambient_cubes(const std::string& path, const kvl::Vector3& offset);

    ModelLocker& model_locker() { return *_model_locker; }
    void unlock_models(kvl::idstring name);
    void set_lock_enable(kvl::idstring name, bool enabled);

    // The render step: the scene becomes the viewport's one renderable and
    // is drawn through the viewport's camera with the scene's shadow caster,
    // light set and the scene itself current in the rendering environment,
    // which gets its words back afterwards.
    void render(kvl::ViewPort& viewport, kvl::RenderDevice& device);

    // The scene's culling data, and the group that files its objects by
    // default (no owner, channel 1, enabled); both are remade on unload.
    CullingManager& culling_manager() { return *_culling_manager; }
    culling_manager::Group& default_culling_group() { return *_default_group; }

    // Every light but the ambient cubes; models of loaded files render with it.
    kvl::LightSet& lights() { return _lights; }
    kvl::LightSet& ambient_cube_lights() { return _ambient_cube_lights; }
    // What the scene draws, in load order, then the created objects.
    const std::vector<kvl::RenderableObject3D*>& renderables() const { return _renderables; }
    const std::string& path() const { return _path; }
    // The objects whose controllers the scene applies every frame, in order.
    const std::vector<kvl::Animatable*>& animated_objects() const { return _animated_objects; }
    const std::string& directory() const { return _directory; }
    const SceneDebugLines& debug_lines() const { return _debug_lines; }
    // The scene's script gui, made with the scene.
    gui::Gui* gui() const { return _gui.get(); }

protected:
    // The controllers of the animated objects and the gui.
    void update_scene_objects();
    // The light boxes from the scene's two light sets: every light but the
    // ambient cubes is dynamic, the ambient cubes static.
    void rebuild_culling_bounds();

    // The scene's words in the rendering environment while it draws: its
    // shadow caster, light set and itself.
    virtual void set_render_words(kvl::RenderingEnvironment& environment);
    // Between begin_scene and render_layers, with a camera: the objects,
    // the atom batches, then the debug lines.
    virtual void render_contents(kvl::RenderDevice& device);
    // The objects of the loaded files the camera sees, then the locked
    // models and the created objects.
    void render_objects(kvl::RenderDevice& device);
    // What the culling query with these flags finds for the environment's
    // camera past the occluders, drawn in order; nothing without a camera.
    void render_filed(kvl::RenderDevice& device, uint32_t flags, std::span<const kvl::OcclusionVolume> occluders);
    // The locked models and the created objects, which are filed nowhere.
    void render_unfiled(kvl::RenderDevice& device);
    // Model instances gathered their atoms as they were drawn; their batches
    // join the layers before these draw.
    static void render_batches(kvl::RenderDevice& device);
    // The gui's workspaces, through its atom merger.
    void render_gui(kvl::RenderDevice& device);

public:
    // Every light of the set into the scene's set of its kind, or out.
    void add_light_set(kvl::LightSet& set);
    void remove_light_set(kvl::LightSet& set);

private:
    struct AnimationGroup {
        float length = 0.0f;
        std::unique_ptr<kvl::RampedValue> ramp;
    };
    AnimationGroup* find_animation(kvl::idstring name);
    void object_node(const kvl::XMLNode& node);
    void light_node(const kvl::XMLNode& node);
    void shadow_light_node(const kvl::XMLNode& node);
    void animation_group_node(const kvl::XMLNode& node);
    kvl::LightSet& set_of(const kvl::Light& light);
    // Drops a created object from the animated and created lists, deleting it.
    void forget_created(kvl::Object3D* object);
    // Clears the culling manager and makes a new default group.
    void reset_culling();

    // What the viewport draws of the scene: between begin_scene and
    // render_layers every renderable submits its atoms, so the layers draw
    // while the viewport's camera and rectangle are current.
    class RenderStep : public kvl::Renderable {
    public:
        explicit RenderStep(SceneManager& scene) : _scene(scene) {}
        void render(kvl::RenderDevice& device) override;

    private:
        SceneManager& _scene;
    };

    RenderStep _render_step{*this};
    MaterialManager* _material_manager = nullptr;
    kvl::Light* _default_shadow_light = nullptr;
    kvl::Light* _render_shadow_light = nullptr;
    kvl::Light** _active_shadow_light = &_default_shadow_light;
    std::set<kvl::idstring> _shadow_casters;
    std::map<kvl::idstring, AnimationGroup> _animations;
    kvl::TextureHandles _texture_handles;
    std::map<kvl::idstring, kvl::Object3D*> _objects_by_name;
    std::vector<kvl::Animatable*> _animated_objects;
    std::vector<std::unique_ptr<kvl::Object3D>> _created_objects;
    kvl::LightSet _lights;
    kvl::LightSet _ambient_cube_lights;
    std::vector<kvl::LightSet*> _light_sets;
    std::vector<kvl::RenderableObject3D*> _renderables;
    std::vector<std::unique_ptr<kvl::ObjectDatabase>> _object_files;
    std::string _path;
    std::string _directory;
    SceneDebugLines _debug_lines;
    std::unique_ptr<gui::Gui> _gui;
    // Last, so that they go before the objects they file.
    std::unique_ptr<CullingManager> _culling_manager;
    // Files its merged models in the culling manager: made after it, gone before it.
    std::unique_ptr<ModelLocker> _model_locker;
    std::unique_ptr<culling_manager::Group> _default_group;
    // What the render side's query found: filled and emptied by each render.
    std::vector<kvl::Renderable*> _drawn;
};

} // namespace ps3_name_collision
