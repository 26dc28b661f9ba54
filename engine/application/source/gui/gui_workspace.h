#pragma once
// gui::Workspace: the script-visible workspace. It wraps one engine
// workspace, which holds the placement (screen, world, object, billboard)
// and draws, and adds the root panel, the timer of its animations, a cull
// distance, the frozen flag, the per-frame update, culling and conversions
// between workspace units, the world and the screen. Its input side (object
// callbacks, animation coroutines, connected devices and the fed events)
// lives in the gui_workspace_* files named after each part.
#include "gui/gui_object_callback.h"
#include "gui/gui_panel.h"
#include "input/input_controller.h"

#include "korvelx/gui/workspace.h"
#include "korvelx/utility/maths/oobb.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class Camera;
class Timer;
class RenderDevice;
class Variant;
} // namespace kvl

namespace gui {

class Gui;
class GuiUnit;

class Workspace : public kvl::ScriptReference<Workspace> {
public:
    static constexpr uint32_t TYPE_ID = 0x4261791D;
    static constexpr const char* TYPE_NAME = "Workspace";
    static void register_script_methods(kvl::script::ClassBinding<Workspace>& binding);
    // The input methods, "connect_mouse" to "feed_axis".
    static void register_input_methods(kvl::script::ClassBinding<Workspace>& binding);

    // A screen placement value left to its default.
    static constexpr int32_t UNSET = std::numeric_limits<int32_t>::min();

    struct ScreenPlacement {
        int32_t width = UNSET;
        int32_t height = UNSET;
        int32_t x = UNSET;
        int32_t y = UNSET;
        int32_t scaled_width = UNSET;
        int32_t scaled_height = UNSET;
    };

    Workspace(Gui* gui, const ScreenPlacement& placement);
    Workspace(Gui* gui, int32_t width, int32_t height, const kvl::Vector3& position, const kvl::Vector3& x_axis,
              const kvl::Vector3& y_axis);
    Workspace(Gui* gui, int32_t width, int32_t height, kvl::Object3D* object, const kvl::Vector3& offset);
    ~Workspace() override;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Placements. Sizes below 1 raise a script error where a size divides.
    void set_screen(int32_t width, int32_t height, int32_t x, int32_t y, int32_t scaled_width,
                    int32_t scaled_height = UNSET);
    void set_world(int32_t width, int32_t height, const kvl::Vector3& position, const kvl::Vector3& x_axis,
                   const kvl::Vector3& y_axis);
    void set_object(int32_t width, int32_t height, kvl::Object3D* object, const kvl::Vector3& offset);

    // Once a frame, from the Gui.
    void update();
    // Culls, then draws the root panel (the loading screen's path).
    void render(kvl::RenderDevice& device);
    // Culls without the facing test; the merger draws the objects.
    void render_merged(kvl::RenderDevice& device);

    kvl::Vector3 local_to_world(const kvl::Vector3& point) const;
    kvl::Vector3 world_to_local(const kvl::Vector3& point) const;
    kvl::Vector3 screen_to_world(const kvl::Camera& camera, const kvl::Vector3& point) const;
    kvl::Vector3 world_to_screen(const kvl::Camera& camera, const kvl::Vector3& point) const;
    // The projected corners of the boxes in front of the camera's near
    // plane, clipped where a box crosses it, in workspace units.
    std::vector<kvl::Vector3> project_boxes(const kvl::Camera& camera, const std::vector<kvl::OOBB>& boxes) const;

    Panel& root() { return _root; }
    kvl_gui::Workspace& engine_workspace() { return *_engine; }
    Gui* gui() const { return _gui; }
    // The timer set by script while it lives, else "game".
    kvl::Timer* timer() const;
    void set_timer(kvl::Timer* timer) { _timer.set(timer); }
    int32_t width() const { return _width; }
    int32_t height() const { return _height; }
    bool follow_screen() const { return _follow_screen; }
    void set_frozen(bool frozen) {
        _frozen = frozen;
        _frozen_countdown = 2;
    }
    bool frozen() const { return _frozen; }
    float cull_distance() const { return _cull_distance; }
    void set_cull_distance(float distance) { _cull_distance = distance; }
    bool rendered() const { return _rendered.load(std::memory_order_relaxed); }

    void show();
    void hide();

    // Gui units join on construction and leave on destruction; the update
    // walks them in order.
    void add_gui_unit(GuiUnit* unit) { _gui_units.push_back(unit); }
    void remove_gui_unit(GuiUnit* unit);
    const std::vector<GuiUnit*>& gui_units() const { return _gui_units; }

    // The pointer and the connected mouse. Links to devices are weak: a
    // controller destroyed while connected reads as gone and is dropped.
    struct MouseState {
        kvl::WeakPointer<InputController> controller;
        float x = 0.0f;
        float y = 0.0f;
        bool absolute = false;
        float linear = 1.0f;
        float quadratic = 0.0f;
        float scale_x = 1.0f;
        float offset_x = 0.0f;
        float scale_y = 1.0f;
        float offset_y = 0.0f;
        // Each button's latest release time, for double clicks.
        std::vector<std::pair<kvl::idstring, float>> last_release;
    };

    struct ControllerLink {
        kvl::WeakPointer<InputController> controller;
        bool feed_axes = false;
        // The last value fed for each axis name.
        std::vector<std::pair<kvl::idstring, kvl::Vector3>> axis_values;
    };

    // Callbacks. A value that is nil (or none at slot) removes the object's
    // callback of the kind; another replaces it in its place or appends one.
    void set_callback(CallbackKind kind, Object* object, lua_State* L, int slot);
    void add_after(Object* object, lua_State* L, int slot);
    const CallbackList& callbacks(CallbackKind kind) const { return _callbacks[static_cast<size_t>(kind)]; }
    const CallbackList& after_list() const { return _after; }
    // Calls every live entry of the kind's list with (object, first ..
    // fourth) on L, drops the dead ones, then runs the after list until it
    // stays empty. A script error ends the dispatch and passes on.
    void dispatch(lua_State* L, CallbackKind kind, const kvl::Variant& first, const kvl::Variant& second,
                  const kvl::Variant& third, const kvl::Variant& fourth);

    // Animations: coroutines resumed once per update with the timer's delta.
    // start_animation runs the function at slot with the object and the
    // values of [first, last] as a new coroutine of L until it yields, and
    // leaves the coroutine on L's stack.
    void start_animation(Object* object, lua_State* L, int function, int first, int last);
    void stop_animations(Object* object);
    void stop_animation(lua_State* coroutine);
    void update_animations();
    size_t num_animations() const { return _animations.size(); }

    // Input feeds; callbacks run on L.
    void feed_mouse_position(lua_State* L, float x, float y);
    void mouse_pressed(lua_State* L, kvl::idstring button);
    void mouse_released(lua_State* L, kvl::idstring button);
    void mouse_clicked(lua_State* L, kvl::idstring button);
    void key_pressed(lua_State* L, kvl::idstring key);
    void key_released(lua_State* L, kvl::idstring key);
    void key_clicked(lua_State* L, kvl::idstring key);
    void text_entered(lua_State* L, const std::string& text);
    void button_pressed(lua_State* L, InputController* controller, kvl::idstring button);
    void button_released(lua_State* L, InputController* controller, kvl::idstring button);
    void button_clicked(lua_State* L, InputController* controller, kvl::idstring button);
    // A connected controller's axis is sent only when its value changed.
    void feed_axis(lua_State* L, InputController* controller, kvl::idstring axis, const kvl::Vector3& value);
    // Reads the connected mouse, keyboard and controllers and feeds what
    // they report; gone devices are skipped and their links dropped.
    void poll_input(lua_State* L);

    MouseState& mouse() { return _mouse; }
    const MouseState& mouse() const { return _mouse; }
    void connect_mouse(InputController* mouse) { _mouse.controller.set(mouse); }
    void disconnect_mouse() { _mouse.controller.reset(); }
    InputController* keyboard() const;
    void connect_keyboard(InputController* keyboard) { _keyboard.set(keyboard); }
    void disconnect_keyboard() { _keyboard.reset(); }
    void connect_controller(InputController* controller, bool feed_axes);
    void disconnect_controller(InputController* controller);
    void disconnect_all_controllers() { _controllers.clear(); }
    const std::vector<ControllerLink>& controller_links() const { return _controllers; }

private:
    Workspace(Gui* gui, int);
    // The end of every constructor.
    void finish_construction();
    // Whether the workspace is drawn this frame with the environment's camera.
    bool cull();
    void set_root_rect();
    void mouse_moved(lua_State* L, float old_x, float old_y);
    // The enter and exit tests after a pointer move.
    void hover_tests(lua_State* L);
    void axis_moved(lua_State* L, InputController* controller, kvl::idstring axis, const kvl::Vector3& value);

    Gui* _gui;
    std::unique_ptr<kvl_gui::Workspace> _engine;
    Panel _root;
    int32_t _width = 0;
    int32_t _height = 0;
    bool _follow_screen = false;
    kvl::WeakPointer<kvl::Timer> _timer;
    float _cull_distance = std::numeric_limits<float>::max();
    bool _frozen = false;
    int32_t _frozen_countdown = 0;
    // Written by the render side, read by the next update.
    std::atomic<bool> _rendered{true};
    std::atomic<int32_t> _render_frame{0};
    uint32_t _transform_seen = 0;
    CallbackList _animations;
    MouseState _mouse;
    kvl::WeakPointer<InputController> _keyboard;
    std::vector<ControllerLink> _controllers;
    std::array<CallbackList, CALLBACK_KIND_COUNT> _callbacks;
    CallbackList _after;
    std::vector<GuiUnit*> _gui_units;
};

// The application's screen resolution; 0 x 0 without an application.
void screen_resolution(int32_t& width, int32_t& height);

} // namespace gui
