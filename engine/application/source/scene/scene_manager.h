#pragma once
// A scene: the objects of its object files, as its scene XML names them, and
// the cameras and lights its scripts create. Every frame the scene applies
// the controllers of its animated objects; a viewport draws its renderables.
// Until the engine has a culling manager the scene submits every renderable
// it holds, and models test the frustum themselves.
#include "scene/scene_debug_lines.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/scene/scene_base.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {
class Gui;
}

namespace kvl {
class Animatable;
class Camera;
class Light;
class Object3D;
class ObjectDatabase;
class RenderableObject3D;
class RenderDevice;
class RenderingEnvironment;
class ViewPort;
class XMLNode;
} // namespace kvl

// The scene class's own namespace keeps it apart from other scene managers.
namespace ps3_name_collision {

class SceneManager : public kvl::ScriptReference<SceneManager>, public kvl::SceneBase {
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
    // The frame's step: the controllers of the animated objects.
    virtual void update();
    // Hooks of the application: once when start-up is done, and at each
    // program switch. A plain scene has nothing to do at either.
    virtual void start() {}
    virtual void program_switch() {}
    // Empties the scene; the created cameras and lights go too.
    virtual void unload();
    // Loads one object file; nothing when the file system does not know it.
    virtual void load_objects(const std::string& path);
    // One child of a "load_scene" node; only the object files are read yet.
    virtual void xml_node(const kvl::XMLNode& node);
    // A "load_scene" node: nothing without "file".
    virtual void load_scene(const kvl::XMLNode& node);

    bool loaded() const { return !_object_files.empty(); }
    // The named object of the loaded files, or null.
    kvl::Object3D* get_object(kvl::idstring name) const;
    kvl::Camera* create_camera();
    // Kind and flag words joined by "|".
    kvl::Light* create_light(const std::string& flags);
    void delete_camera(kvl::Camera* camera);
    void delete_light(kvl::Light* light);
    void set_global_shadow_caster(kvl::Light* light) { _default_shadow_light = light; }
    kvl::Light* global_shadow_caster() const { return _default_shadow_light; }

    // The render step: the scene becomes the viewport's one renderable and
    // is drawn through the viewport's camera with the scene's shadow caster,
    // light set and the scene itself current in the rendering environment,
    // which gets its words back afterwards.
    void render(kvl::ViewPort& viewport, kvl::RenderDevice& device);

    // Every light but the ambient cubes; models of loaded files render with it.
    kvl::LightSet& lights() { return _lights; }
    // What the scene draws, in load order, then the created objects.
    const std::vector<kvl::RenderableObject3D*>& renderables() const { return _renderables; }
    const std::string& path() const { return _path; }
    const std::string& directory() const { return _directory; }
    const SceneDebugLines& debug_lines() const { return _debug_lines; }
    // The scene's script gui, made with the scene.
    gui::Gui* gui() const { return _gui.get(); }

protected:
    // The scene's words in the rendering environment while it draws: its
    // shadow caster, light set and itself.
    virtual void set_render_words(kvl::RenderingEnvironment& environment);
    // Between begin_scene and render_layers, with a camera: the objects,
    // the atom batches, then the debug lines.
    virtual void render_contents(kvl::RenderDevice& device);
    // The objects of the loaded files, then the created ones.
    void render_objects(kvl::RenderDevice& device);
    // Model instances gathered their atoms as they were drawn; their batches
    // join the layers before these draw.
    static void render_batches(kvl::RenderDevice& device);
    // The gui's workspaces, through its atom merger.
    void render_gui(kvl::RenderDevice& device);

private:
    void add_light_set(kvl::LightSet& set);
    void remove_light_set(kvl::LightSet& set);
    kvl::LightSet& set_of(const kvl::Light& light);
    // Drops a created object from the animated and created lists, deleting it.
    void forget_created(kvl::Object3D* object);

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
    kvl::Light* _default_shadow_light = nullptr;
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
};

} // namespace ps3_name_collision
