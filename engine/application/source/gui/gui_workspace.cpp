#include "gui/gui_workspace.h"

#include "gui/gui.h"
#include "gui/unit/gui_unit.h"

#include "application/application.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace gui {

using kvl::Matrix4;
using kvl::Vector3;

void screen_resolution(int32_t& width, int32_t& height) {
    const Application* application = Application::instance();
    width = application ? static_cast<int32_t>(application->screen_width()) : 0;
    height = application ? static_cast<int32_t>(application->screen_height()) : 0;
}

Workspace::Workspace(Gui* gui, int) : _gui(gui), _engine(std::make_unique<kvl_gui::Workspace>()) {
    _engine->set_merger(gui ? gui->merger() : nullptr);
    _root.set_workspace(this);
}

Workspace::Workspace(Gui* gui, const ScreenPlacement& placement) : Workspace(gui, 0) {
    int32_t screen_width, screen_height;
    screen_resolution(screen_width, screen_height);
    ScreenPlacement p = placement;
    if (p.width == UNSET)
        p.width = screen_width;
    if (p.height == UNSET)
        p.height = screen_height;
    if (p.x == UNSET)
        p.x = 0;
    if (p.y == UNSET)
        p.y = 0;
    if (p.scaled_width == UNSET)
        p.scaled_width = p.width;
    set_screen(p.width, p.height, p.x, p.y, p.scaled_width, p.scaled_height);
    finish_construction();
}

Workspace::Workspace(Gui* gui, int32_t width, int32_t height, const Vector3& position, const Vector3& x_axis,
                     const Vector3& y_axis)
    : Workspace(gui, 0) {
    set_world(width, height, position, x_axis, y_axis);
    finish_construction();
}

Workspace::Workspace(Gui* gui, int32_t width, int32_t height, kvl::Object3D* object, const Vector3& offset)
    : Workspace(gui, 0) {
    set_object(width, height, object, offset);
    finish_construction();
}

Workspace::~Workspace() {
    _root.clear();
    _engine.reset();
}

void Workspace::finish_construction() {
    _rendered.store(true, std::memory_order_relaxed);
    _render_frame.store(kvl::TimerManager::instance()->frame_count(), std::memory_order_relaxed);
    set_root_rect();
    _cull_distance = std::numeric_limits<float>::max();
    _frozen = false;
}

void Workspace::set_root_rect() { _root.set_world_shape(0.0f, 0.0f, float(_width), float(_height)); }

kvl::Timer* Workspace::timer() const {
    if (kvl::Timer* timer = _timer.get())
        return timer;
    return &kvl::TimerManager::instance()->game();
}

void Workspace::set_screen(int32_t width, int32_t height, int32_t x, int32_t y, int32_t scaled_width,
                           int32_t scaled_height) {
    // Integer sizes divide below: a size under 1 is the script's error.
    KVL_CHECK_MSG(width > 0, "Invalid width passed to set_screen: " + std::to_string(width));
    KVL_CHECK_MSG(height > 0, "Invalid height passed to set_screen: " + std::to_string(height));
    if (scaled_height == UNSET)
        scaled_height = static_cast<int32_t>(int64_t(height) * scaled_width / width);
    _width = width;
    _height = height;
    int32_t screen_width, screen_height;
    screen_resolution(screen_width, screen_height);
    _engine->set_screen(width, height, x, y, scaled_width, scaled_height, screen_width, screen_height);
    _engine->update_world_transform();
    set_root_rect();
    _follow_screen = width == screen_width && height == screen_height && x == 0 && y == 0 && scaled_width == width;
}

void Workspace::set_world(int32_t width, int32_t height, const Vector3& position, const Vector3& x_axis,
                          const Vector3& y_axis) {
    _width = width;
    _height = height;
    KVL_CHECK_MSG(width > 0, "Invalid width passed to set_world: " + std::to_string(width));
    KVL_CHECK_MSG(height > 0, "Invalid height passed to set_world: " + std::to_string(height));
    Matrix4 m = Matrix4::identity();
    m.set_row(0, x_axis / float(width));
    m.set_row(1, y_axis / float(height));
    const Vector3 n = kvl::cross(x_axis, y_axis);
    const float length = n.length();
    m.set_row(2, length < 0.0001f ? Vector3{0.0f, 0.0f, 0.0f} : n / length);
    m.set_row(3, position);
    _engine->set_world(width, height, m);
    _engine->update_world_transform();
    set_root_rect();
    _follow_screen = false;
}

void Workspace::set_object(int32_t width, int32_t height, kvl::Object3D* object, const Vector3& offset) {
    if (width < 1 || height < 1) {
        // The missing size comes from the object's box.
        KVL_CHECK_MSG(object != nullptr, "No object to size the workspace by in set_object");
        const kvl::BoundingVolume& box = object->bounding_volume();
        const float ex = std::fabs(box.max.x - box.min.x);
        const float ey = std::fabs(box.max.y - box.min.y);
        if (ex == 0.0f || ey == 0.0f) {
            width = 1000;
            height = 1000;
        } else if (width > 0) {
            height = static_cast<int32_t>(float(width) / ex * ey);
        } else if (height > 0) {
            width = static_cast<int32_t>(float(height) / ey * ex);
        } else {
            width = 1000;
            height = static_cast<int32_t>(1000.0f / ex * ey);
        }
    }
    _width = width;
    _height = height;
    _engine->set_object(width, height, object, offset);
    _engine->update_world_transform();
    set_root_rect();
    _follow_screen = false;
}

void Workspace::update() {
    _engine->apply_controllers();
    if (!_rendered.load(std::memory_order_relaxed) || (_frozen && _frozen_countdown <= 0))
        return;
    if (_follow_screen) {
        int32_t screen_width, screen_height;
        screen_resolution(screen_width, screen_height);
        if (screen_width != _width || screen_height != _height)
            set_screen(screen_width, screen_height, 0, 0, screen_width, screen_height);
    }
    _engine->update_world_transform();
    if (_engine->merger() && _engine->world_version() != _transform_seen) {
        _transform_seen = _engine->world_version();
        _root.refresh();
    }
    // The devices feed the main program's callbacks; another thread's
    // workspace (the loading screen's) has no state of the main program.
    if (kvl::ThreadRegistry::in_thread_or_unregistered(kvl::MAIN_THREAD))
        if (kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current())
            poll_input(interpreter->state());
    update_animations();
    // A unit's spawn runs scripts that may add or remove gui units.
    for (size_t i = 0; i < _gui_units.size(); ++i)
        _gui_units[i]->update();
}

void Workspace::remove_gui_unit(GuiUnit* unit) {
    _gui_units.erase(std::remove(_gui_units.begin(), _gui_units.end(), unit), _gui_units.end());
}

bool Workspace::cull() {
    const int32_t frame = kvl::TimerManager::instance()->frame_count();
    if (frame != _render_frame.load(std::memory_order_relaxed)) {
        _rendered.store(false, std::memory_order_relaxed);
        _render_frame.store(frame, std::memory_order_relaxed);
    }
    if (!_engine->render_state().screen) {
        const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
        const kvl::Camera* camera = environment ? environment->camera : nullptr;
        if (camera) {
            const Matrix4& m = _engine->render_world_transform();
            const Vector3 eye = camera->render_world_transform().row(3);
            const Vector3 origin = m.row(3);
            if ((eye - origin).length() > _cull_distance)
                return false;
            const Vector3 c = m.transform_point({float(_width) / 2.0f, float(_height) / 2.0f, 0.0f});
            const float r = (origin - c).length();
            for (const kvl::FrustumPlane& plane : camera->render_frustum())
                if (kvl::dot(plane.normal, c - plane.point) < -r)
                    return false;
        }
    }
    _rendered.store(true, std::memory_order_relaxed);
    return true;
}

void Workspace::render(kvl::RenderDevice& device) {
    if (!cull())
        return;
    const kvl_gui::Workspace::RenderState& state = _engine->render_state();
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    const kvl::Camera* camera = environment ? environment->camera : nullptr;
    if (!state.screen && !state.billboard && camera) {
        const Matrix4& m = _engine->render_world_transform();
        // Facing away from the camera.
        if (kvl::dot(m.row(2), m.row(3) - camera->render_world_transform().row(3)) < 0.0f)
            return;
    }
    _root.render(device);
}

void Workspace::render_merged(kvl::RenderDevice& device) {
    // The merger draws the objects; units are not merged.
    if (!cull())
        return;
    for (GuiUnit* unit : _gui_units)
        unit->render(device);
}

Vector3 Workspace::local_to_world(const Vector3& point) const {
    return _engine->world_transform().transform_point(point);
}

Vector3 Workspace::world_to_local(const Vector3& point) const {
    Matrix4 inverse = _engine->world_transform();
    inverse.invert();
    return inverse.transform_point(point);
}

Vector3 Workspace::screen_to_world(const kvl::Camera& camera, const Vector3& point) const {
    Vector3 q = local_to_world(point);
    q.y = -q.y;
    return camera.screen_to_world(q);
}

Vector3 Workspace::world_to_screen(const kvl::Camera& camera, const Vector3& point) const {
    Vector3 s = camera.world_to_screen(point);
    s.y = -s.y;
    return world_to_local(s);
}

std::vector<Vector3> Workspace::project_boxes(const kvl::Camera& camera, const std::vector<kvl::OOBB>& boxes) const {
    // The near plane: the camera looks along its y axis.
    const Matrix4& eye = camera.world_transform();
    const Vector3 forward = eye.row(1);
    const Vector3 plane_point = eye.row(3) + forward * camera.near_range();
    std::vector<Vector3> points;
    std::vector<Vector3> front;
    for (const kvl::OOBB& box : boxes) {
        front.clear();
        switch (box.classify_plane(plane_point, forward)) {
        case 0:
            for (int i = 0; i < 8; ++i)
                front.push_back(box.corner(i));
            break;
        case 1:
            break;
        default:
            box.clip_to_plane(plane_point, forward, front);
            break;
        }
        for (const Vector3& p : front)
            points.push_back(world_to_screen(camera, p));
    }
    return points;
}

void Workspace::show() {
    _root._visible = true;
    _root.apply_visibility();
}

void Workspace::hide() {
    _root._visible = false;
    _root.apply_visibility();
}

} // namespace gui
