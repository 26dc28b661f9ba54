#include "korvelx/scene/camera.h"

#include "korvelx/objects/record_fields.h"
#include "korvelx/utility/maths/color.h"
#include "korvelx/script/loading/main_script_stack.h"
#include "korvelx/utility/log.h"

#include <atomic>
#include <cmath>

namespace kvl {

namespace {

bool camera_finite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

bool camera_finite(const Frustum& frustum) {
    for (const FrustumPlane& plane : frustum)
        if (!nice(plane.point) || !nice(plane.normal))
            return false;
    return true;
}

Matrix4 camera_perspective(const CameraSettings& s) {
    const float t = std::tan(s.fov * 0.5f);
    const float n = s.near_range;
    const float f = s.far_range;
    Matrix4 p;
    p.m[0][0] = 1.0f / (s.width_multiplier * t);
    p.m[1][1] = s.aspect_ratio / t;
    p.m[2][2] = f / (f - n);
    p.m[2][3] = 1.0f;
    p.m[3][2] = -n * f / (f - n);
    return p;
}

// The screen is (left, bottom, right, top).
Matrix4 camera_orthographic(const CameraSettings& s, const std::array<float, 4>& screen) {
    const float l = screen[0], b = screen[1], r = screen[2], t = screen[3];
    const float n = s.near_range;
    const float f = s.far_range;
    Matrix4 p;
    p.m[0][0] = 2.0f / (r - l);
    p.m[1][1] = 2.0f / (t - b);
    p.m[2][2] = 1.0f / (f - n);
    p.m[3][0] = -(l + r) / (r - l);
    p.m[3][1] = -(t + b) / (t - b);
    p.m[3][2] = -n / (f - n);
    p.m[3][3] = 1.0f;
    return p;
}

// The inverse of the rigid transform with axes X, Z, Y at the position: view
// x is right, y up and z forward.
Matrix4 camera_view(const Matrix4& world) {
    const Vector3 x = world.row(0), y = world.row(1), z = world.row(2), e = world.row(3);
    Matrix4 v;
    for (int r = 0; r < 3; ++r) {
        v.m[r][0] = x[r];
        v.m[r][1] = z[r];
        v.m[r][2] = y[r];
    }
    v.m[3][0] = -dot(x, e);
    v.m[3][1] = -dot(z, e);
    v.m[3][2] = -dot(y, e);
    v.m[3][3] = 1.0f;
    return v;
}

// The six planes in camera space for the two projection types.
void camera_space_frustum(Frustum& frustum, uint32_t type, const CameraSettings& s,
                          const std::array<float, 4>& screen) {
    frustum[0] = {{0.0f, s.near_range, 0.0f}, {0.0f, 1.0f, 0.0f}};
    frustum[1] = {{0.0f, s.far_range, 0.0f}, {0.0f, -1.0f, 0.0f}};
    if (type == Camera::PERSPECTIVE) {
        const float t = std::tan(s.fov * 0.5f);
        const float h = t * s.width_multiplier;
        const float v = t / s.aspect_ratio;
        const Vector3 origin;
        frustum[2] = {origin, normalized_or_zero({-1.0f, h, 0.0f})};
        frustum[3] = {origin, normalized_or_zero({1.0f, h, 0.0f})};
        frustum[4] = {origin, normalized_or_zero({0.0f, v, 1.0f})};
        frustum[5] = {origin, normalized_or_zero({0.0f, v, -1.0f})};
    } else {
        const float l = screen[0], b = screen[1], r = screen[2], t = screen[3];
        frustum[2] = {{r, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
        frustum[3] = {{l, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        frustum[4] = {{0.0f, 0.0f, t}, {0.0f, 0.0f, -1.0f}};
        frustum[5] = {{0.0f, 0.0f, b}, {0.0f, 0.0f, 1.0f}};
    }
}

// Writes the message and the script stack the first time the flag is taken.
void camera_deprecated_once(std::atomic<bool>& written, const char* message) {
    if (written.exchange(true))
        return;
    log_err << message << "\n" << main_script_stack() << "\n" << std::flush;
}

std::atomic<LineSink*> g_camera_debug_lines{nullptr};

std::atomic<bool> g_local_rotation_written{false};
std::atomic<bool> g_set_local_rotation_written{false};
std::atomic<bool> g_rotation_written{false};
std::atomic<bool> g_set_rotation_written{false};

// The quaternion of the rows (M0, M2, -M1): the camera's axes in the old convention.
GQuat camera_old_rotation(const Matrix4& m) {
    Matrix4 r = Matrix4::identity();
    r.set_row(0, m.row(0));
    r.set_row(1, m.row(2));
    r.set_row(2, -m.row(1));
    return GQuat::from_matrix(r);
}

// The rows (R0, -R2, R1) of the rotation: the inverse of camera_old_rotation.
Matrix4 camera_new_axes(const GQuat& rotation) {
    const Matrix4 r = rotation.to_matrix();
    Matrix4 m = Matrix4::identity();
    m.set_row(0, r.row(0));
    m.set_row(1, -r.row(2));
    m.set_row(2, r.row(1));
    return m;
}

} // namespace

void apply_float_controller(const std::vector<Controller*>& controllers, uint32_t channel, float time, float& value) {
    if (channel >= controllers.size() || !controllers[channel] || !controllers[channel]->is_a(FloatController::TYPE_ID))
        return;
    if (auto* controller = dynamic_cast<FloatController*>(controllers[channel]))
        controller->evaluate(time, value);
}

Camera::Camera() {
    for (FrustumPlane& plane : _frustum)
        plane = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    _render.frustum = _frustum;
    _render.settings = _settings;
    point_render_views();
}

Camera::Camera(const Camera& other)
    : ScriptReference<Camera, Object3D>(other), _settings(other._settings),
      _projection_type(other._projection_type), _ortho(other._ortho),
      _projection(other._projection), _view(other._view), _frustum(other._frustum), _render(other._render) {
    point_render_views();
}

void Camera::point_render_views() {
    const bool threaded = threaded_rendering();
    _render_view = threaded ? &_render.view : &_view;
    _render_projection = threaded ? &_render.projection : &_projection;
    _render_frustum = threaded ? &_render.frustum : &_frustum;
    _render_settings = threaded ? &_render.settings : &_settings;
}

void Camera::load(Archive& archive, ReferenceMap& references) {
    Object3D::load(archive, references);
    _settings.fov = read_f32(archive);
    _settings.target_distance = read_f32(archive);
    _settings.near_range = read_f32(archive);
    _settings.far_range = read_f32(archive);
    _settings.aspect_ratio = read_f32(archive);
}

void Camera::save(Archive& archive, CloneMapping& references) {
    Object3D::save(archive, references);
    write_f32(archive, _settings.fov);
    write_f32(archive, _settings.target_distance);
    write_f32(archive, _settings.near_range);
    write_f32(archive, _settings.far_range);
    write_f32(archive, _settings.aspect_ratio);
}

void Camera::post_load() {
    Object3D::post_load();
    apply_controllers();
}

void Camera::apply_controllers() {
    Object3D::apply_controllers();
    if (_active_mask & 0x3Cu) {
        const float time = current_time();
        if (_active_mask & 0x4u)
            apply_float_controller(_controllers, 2, time, _settings.fov);
        if (_active_mask & 0x8u)
            apply_float_controller(_controllers, 3, time, _settings.far_range);
        if (_active_mask & 0x10u)
            apply_float_controller(_controllers, 4, time, _settings.near_range);
        if (_active_mask & 0x20u)
            apply_float_controller(_controllers, 5, time, _settings.target_distance);
    }
    update_products();
    schedule_render_state(FREEZE_VALUES);
}

void Camera::set_frustum(const Frustum& frustum) {
    _frustum = frustum;
    schedule_render_state(FREEZE_VALUES);
}

void Camera::update_products() {
    Matrix4 projection = _projection;
    if (_projection_type == PERSPECTIVE)
        projection = camera_perspective(_settings);
    else if (_projection_type == ORTHOGRAPHIC)
        projection = camera_orthographic(_settings, _ortho);
    // Other projection types keep the world-space planes they have.
    Frustum frustum = _frustum;
    const Matrix4& world = world_transform();
    if (_projection_type == PERSPECTIVE || _projection_type == ORTHOGRAPHIC) {
        camera_space_frustum(frustum, _projection_type, _settings, _ortho);
        for (FrustumPlane& plane : frustum) {
            plane.point = world.transform_point(plane.point);
            plane.normal = world.transform_vector(plane.normal);
        }
    }
    const Matrix4 view = camera_view(world);
    // Near equal to far, an opening of 0 or an empty screen divide by zero:
    // the last finite products stay.
    if (!camera_finite(projection) || !camera_finite(view) || !camera_finite(frustum)) {
        if (!_bad_products_reported)
            log_err << "[Camera] Invalid projection settings in " << (_name.is_null() ? "" : _name.c_str())
                    << ": the previous projection and frustum are kept" << std::endl;
        _bad_products_reported = true;
        return;
    }
    _bad_products_reported = false;
    _projection = projection;
    _view = view;
    _frustum = frustum;
}

void Camera::freeze(uint32_t flags) {
    Object3D::freeze(flags);
    if (flags & FREEZE_VALUES) {
        _render.view = _view;
        _render.projection = _projection;
        _render.frustum = _frustum;
        _render.settings = _settings;
    }
}

void Camera::set_projection_type(idstring name) {
    static const idstring orthographic("orthographic"), perspective("perspective");
    if (name == orthographic)
        _projection_type = ORTHOGRAPHIC;
    else if (name == perspective)
        _projection_type = PERSPECTIVE;
    else
        log_err << "[Camera] Unknown projection type: " << (name.is_null() ? "" : name.c_str()) << std::endl;
}

void Camera::set_orthographic_screen(float left, float right, float bottom, float top) {
    _ortho = {left, bottom, right, top};
}

bool Camera::is_point_in_view(const Vector3& point) const {
    for (const FrustumPlane& plane : _frustum)
        if (dot(plane.normal, point - plane.point) < 0.0f)
            return false;
    return true;
}

bool Camera::is_sphere_in_view(const Vector3& centre, float radius) const {
    for (const FrustumPlane& plane : _frustum)
        if (dot(plane.normal, centre - plane.point) < -radius)
            return false;
    return true;
}

bool Camera::is_segment_in_view(const Vector3& a_in, const Vector3& b_in, float margin) const {
    Vector3 a = a_in, b = b_in;
    float ha = 0.0f, hb = 0.0f;
    for (const FrustumPlane& plane : _frustum) {
        const Vector3 q = plane.point - plane.normal * margin;
        ha = dot(plane.normal, a - q);
        hb = dot(plane.normal, b - q);
        if (ha < 0.0f && hb < 0.0f)
            return false;
        if (ha < 0.0f || hb < 0.0f) {
            const Vector3 cut = a + (b - a) * (-ha / (hb - ha));
            if (ha < 0.0f) {
                a = cut;
                ha = 0.0f;
            } else {
                b = cut;
                hb = 0.0f;
            }
        }
    }
    return ha > 0.0f || hb > 0.0f;
}

Vector3 Camera::world_to_screen(const Vector3& point) const {
    const Vector3 v = _view.transform_point(point);
    if (_projection_type == ORTHOGRAPHIC) {
        const Vector3 s = _projection.transform_point({v.x, -v.y, v.z});
        return {s.x, s.y, v.z};
    }
    const float depth = std::fabs(v.z);
    if (depth == 0.0f)
        return {0.0f, 0.0f, v.z};
    return {_projection.m[0][0] * v.x / depth, -_projection.m[1][1] * v.y / depth, v.z};
}

Vector3 Camera::screen_to_world(const Vector3& screen) const {
    const Matrix4& world = world_transform();
    const Vector3 x = world.row(0), y = world.row(1), z = world.row(2), e = world.row(3);
    if (_projection_type == ORTHOGRAPHIC) {
        Matrix4 inverse = _projection;
        inverse.invert();
        const Vector3 l = inverse.transform_point({screen.x, -screen.y, 0.0f});
        return e + x * l.x + z * l.y - y * l.z;
    }
    const float d = screen.z;
    return e + x * (d * screen.x / _projection.m[0][0]) + y * d + z * (-d * screen.y / _projection.m[1][1]);
}

Vector3 Camera::plane_intersection(const FrustumPlane& p1, const FrustumPlane& p2, const FrustumPlane& p3) {
    const Vector3 &A = p1.normal, &B = p2.normal, &C = p3.normal;
    const float a = dot(A, p1.point), b = dot(B, p2.point), c = dot(C, p3.point);
    const Vector3 bc = cross(B, C);
    return (bc * a + cross(C, A) * b + cross(A, B) * c) / dot(A, bc);
}

void Camera::debug_draw_frustum(LineSink& lines, const Vector3& color) const {
    // corners[n][s][v]: n near or far, s the side plane, v top or bottom.
    Vector3 corners[2][2][2];
    for (int n = 0; n < 2; ++n)
        for (int s = 0; s < 2; ++s)
            for (int v = 0; v < 2; ++v) {
                corners[n][s][v] = plane_intersection(_frustum[n], _frustum[2 + s], _frustum[4 + v]);
                if (!nice(corners[n][s][v]))
                    return;
            }
    const uint32_t argb = Color::to_argb32(color.x, color.y, color.z, 1.0f);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            lines.add_line(corners[0][a][b], corners[1][a][b], argb);
            lines.add_line(corners[a][0][b], corners[a][1][b], argb);
            lines.add_line(corners[a][b][0], corners[a][b][1], argb);
        }
}

void Camera::set_debug_lines(LineSink* lines) { g_camera_debug_lines.store(lines, std::memory_order_release); }

LineSink* Camera::debug_lines() { return g_camera_debug_lines.load(std::memory_order_acquire); }

GQuat Camera::deprecated_local_rotation() const {
    camera_deprecated_once(g_local_rotation_written,
                           "[Camera] Deprecated script call local_rotation() used on a camera. Use "
                           "new_local_rotation() instead.");
    return camera_old_rotation(local_transform());
}

void Camera::deprecated_set_local_rotation(const GQuat& rotation) {
    camera_deprecated_once(g_set_local_rotation_written,
                           "[Camera] Deprecated script call set_local_rotation() used on a camera. Use "
                           "new_set_local_rotation() instead.");
    // The new axes form a rotation; the node keeps the translation.
    set_local_rotation(GQuat::from_matrix(camera_new_axes(rotation)));
}

GQuat Camera::deprecated_rotation() const {
    camera_deprecated_once(g_rotation_written,
                           "[Camera] Deprecated script call rotation() used on a camera. Use new_rotation() instead.");
    return camera_old_rotation(world_transform());
}

void Camera::deprecated_set_rotation(const GQuat& rotation) {
    camera_deprecated_once(g_set_rotation_written, "[Camera] Deprecated script call set_rotation() used on a camera. "
                                                   "Use new_set_rotation() instead.");
    if (dirty())
        update_world_transform();
    Matrix4 world = camera_new_axes(rotation);
    world.set_row(3, world_transform().translation());
    set_world_transform(world);
}

} // namespace kvl
