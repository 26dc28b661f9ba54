#pragma once
// A director decides what one viewport sees: it makes cameras from the camera
// database, cuts between them and, once a frame, writes the current camera's
// view into the engine camera that camera drives. It computes no views of its
// own. The viewport owns it; scripts hold weak handles.
#include "camera/camera_binding.h"
#include "camera/camera_bob.h"
#include "camera/controllers/camera_controller.h"

#include "korvelx/script/binding/script_callback.h"
#include "korvelx/script/binding/script_reference.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class Camera;
}

// One camera of the director's blend list and its fade.
struct CameraBlend {
    int32_t easing = 0;
    float duration = 0.0f;
    float elapsed = 0.0f;
    float weight = 0.0f;
    float start_weight = 0.0f;
    float target_weight = 0.0f;
    CameraController* controller = nullptr;
    bool look_turn = false;
    bool up_turn = false;

    // Moves the fade on by dt seconds.
    void advance(float dt);
};

namespace director_view {

// The polar blend of two views: eyes straight, view directions and ups as
// radius, pitch and heading, headings the short way round; a half-turn goes
// the way its flag says and the flag keeps the way it went.
CameraVectors interpolate(const CameraVectors& from, const CameraVectors& to, float x, bool& look_turn,
                          bool& up_turn);
// The view moved along its own right, forward and up, then turned by spin
// (about up), tilt (about right) and roll (about forward).
CameraVectors apply_shake(const CameraVectors& view, const ShakeOffset& shake);

} // namespace director_view

class Director : public kvl::ScriptReference<Director> {
public:
    static constexpr uint32_t TYPE_ID = 0x7C5BA892;
    static constexpr const char* TYPE_NAME = "Director";
    static void register_script_methods(kvl::script::ClassBinding<Director>& binding);

    Director() = default;
    ~Director() override;
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    // A new camera of the named definition for the engine camera; the director
    // owns it. An unknown name fails as the database's failed check.
    CameraController* make_camera(kvl::Camera* camera, kvl::idstring name);
    // Cuts to the controller: its view starts from where its engine camera stands.
    void set_camera(CameraController* controller);
    // Blends to the controller over duration seconds.
    void transition_to_camera(CameraController* controller, float duration);
    void release_camera();
    // The current camera takes the view of the engine camera.
    void position_as(kvl::Camera* camera);
    void cut();
    // To the current camera, and to every blending one when the current
    // camera uses its last angle.
    void input(float x, float y, bool flag);
    CameraShakeMixer& shaker() { return _shaker; }
    // The function at index of L; anything else clears the callback.
    void set_update_callback(lua_State* L, int index);
    bool has_update_callback() const { return !_update_callback.function().empty(); }
    void set_callback_vectors(const CameraVectors& view) { _callback_vectors = view; }
    CameraController* camera() const { return _current; }

    // The frame's step: runs the cameras of the blend list and writes the view.
    void update();
    // The bound camera's box and the line to the view's target, under the
    // debug flags "show_camera" and "show_camera_controller".
    void debug_draw();

    // The engine camera the current camera drives; none after release_camera.
    kvl::Camera* bound_camera() const { return _binding.camera.get(); }
    const std::vector<CameraBlend>& blends() const { return _blends; }

private:
    // Leaves the current camera (writing its view) and binds the next.
    void switch_to(CameraController* controller);
    // Runs the callback on the view.
    void run_update_callback(CameraVectors& view);

    CameraBinding _binding;
    std::vector<std::unique_ptr<CameraController>> _made_cameras;
    CameraController* _current = nullptr;
    std::vector<CameraBlend> _blends;
    CameraShakeMixer _shaker;
    kvl::ScriptCallback _update_callback;
    CameraVectors _callback_vectors;
    bool* _show_camera = nullptr;
    bool* _show_camera_controller = nullptr;
};
