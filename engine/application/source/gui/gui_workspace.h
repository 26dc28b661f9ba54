#pragma once
// gui::Workspace: the script-visible workspace. It wraps one engine
// workspace, which holds the placement (screen, world, object, billboard)
// and draws, and adds the root panel, the timer of its animations, a cull
// distance, the frozen flag, the per-frame update, culling and conversions
// between workspace units, the world and the screen.
#include "gui/gui_panel.h"

#include "korvelx/gui/workspace.h"
#include "korvelx/utility/maths/oobb.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kvl {
class Camera;
class Timer;
class RenderDevice;
} // namespace kvl

namespace gui {

class Gui;

class Workspace : public kvl::ScriptReference<Workspace> {
public:
    static constexpr uint32_t TYPE_ID = 0x4261791D;
    static constexpr const char* TYPE_NAME = "Workspace";
    static void register_script_methods(kvl::script::ClassBinding<Workspace>& binding);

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

private:
    Workspace(Gui* gui, int);
    // The end of every constructor.
    void finish_construction();
    // Whether the workspace is drawn this frame with the environment's camera.
    bool cull();
    void set_root_rect();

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
};

// The application's screen resolution; 0 x 0 without an application.
void screen_resolution(int32_t& width, int32_t& height);

} // namespace gui
