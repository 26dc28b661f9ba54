#pragma once
// An underlay: a scene drawn through a reference camera of its own, which
// takes over the rotation and projection of the camera being rendered, so
// that its content turns with the view while keeping its place and scale.
#include "scene/scene_manager.h"

#include "korvelx/utility/threads/weak_pointer.h"

namespace kvl {
class Camera;
}

class Underlay : public kvl::ScriptReference<Underlay, ps3_name_collision::SceneManager> {
public:
    static constexpr uint32_t TYPE_ID = 0xA086C083;
    static constexpr const char* TYPE_NAME = "Underlay";
    static void register_script_methods(kvl::script::ClassBinding<Underlay>& binding);

    explicit Underlay(const std::string& path);
    ~Underlay() override;

    // The scene's load, then the last camera of the animated objects becomes
    // the reference camera (none leaves it as it was).
    void load_xml(const std::string& path) override;
    void set_reference_camera(kvl::Camera* camera);
    kvl::Camera* reference_camera() const { return _reference_camera.get(); }
    // What rendering reads: the render copy under threaded rendering.
    kvl::Camera* active_reference_camera() const { return _active_reference_camera->get(); }
    // Flag 2 hands the reference camera to the render side.
    void freeze(uint32_t flags) override;

    // The reference camera turns with the rendered camera and takes its
    // projection and height, keeping its own x, y and ranges.
    static void follow(kvl::Camera& reference, const kvl::Camera& rendered);

protected:
    // Through the reference camera; nothing without one.
    void render_contents(kvl::RenderDevice& device) override;

private:
    kvl::WeakPointer<kvl::Camera> _reference_camera;
    kvl::WeakPointer<kvl::Camera> _render_reference_camera;
    kvl::WeakPointer<kvl::Camera>* _active_reference_camera = &_reference_camera;
};
