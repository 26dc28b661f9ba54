#include "korvelx/gui/workspace.h"

#include "korvelx/scene/camera.h"

#include <cmath>

namespace kvl_gui {

using kvl::Matrix4;
using kvl::Vector3;

Workspace::Workspace() : _render(threaded_rendering() ? &_copy : &_main) {}

void Workspace::freeze(uint32_t flags) {
    Object3D::freeze(flags);
    if (_render == &_copy)
        _copy = _main;
}

void Workspace::set_screen(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t screen_width, int32_t screen_height) {
    _main.width = width;
    _main.height = height;
    _main.screen = true;
    publish();
    Matrix4 m = Matrix4::identity();
    m.m[0][0] = float(w) / float(width) / float(screen_width) * 2.0f;
    m.m[1][1] = float(h) / float(height) / float(screen_height) * -2.0f;
    // Pixel centres sit half a pixel in, as the device expects.
    m.m[3][0] = (float(x) - 0.5f) / float(screen_width) * 2.0f - 1.0f;
    m.m[3][1] = 1.0f - (float(y) - 0.5f) / float(screen_height) * 2.0f;
    set_local_transform(m);
}

void Workspace::set_world(int32_t width, int32_t height, const Matrix4& matrix) {
    _main.width = width;
    _main.height = height;
    _main.screen = false;
    publish();
    set_local_transform(matrix);
}

void Workspace::set_object(int32_t width, int32_t height, Object3D* object, const Vector3& offset) {
    if (!object)
        return;
    _main.width = width;
    _main.height = height;
    _main.screen = false;
    publish();
    const kvl::BoundingVolume& box = object->bounding_volume();
    const Vector3 b0 = box.min;
    const Vector3 e = box.max - box.min;
    const float sx = std::fabs(e.x) / float(width);
    const float sy = std::fabs(e.y) / float(height);
    Matrix4 m = Matrix4::identity();
    m.m[0][0] = sx;
    m.m[1][1] = sy;
    m.set_row(3, {offset.x * sx - std::fabs(b0.x), offset.y * sy - std::fabs(b0.y), offset.z});
    set_local_transform(m);
    link(object);
}

void Workspace::move(float dx, float dy) {
    Matrix4 m = local_transform();
    m.set_row(3, m.row(3) + m.row(0) * dx + m.row(1) * dy);
    set_local_transform(m);
}

void Workspace::scale(float sx, float sy) {
    Matrix4 m = local_transform();
    const Vector3 r0 = m.row(0), r1 = m.row(1);
    m.set_row(0, r0 * sx);
    m.set_row(1, r1 * sy);
    m.set_row(3, m.row(3) + r0 * (float(_main.width) / 2.0f * (1.0f - sx)) +
                     r1 * (float(_main.height) / 2.0f * (1.0f - sy)));
    set_local_transform(m);
}

void Workspace::rotate(float angle) {
    Matrix4 m = local_transform();
    const float c = std::cos(angle), s = std::sin(angle);
    const Vector3 r0 = m.row(0), r1 = m.row(1);
    const Vector3 n0 = r0 * c + r1 * s;
    const Vector3 n1 = r1 * c - r0 * s;
    m.set_row(0, n0);
    m.set_row(1, n1);
    m.set_row(3, m.row(3) + (r0 - n0) * (float(_main.width) / 2.0f) + (r1 - n1) * (float(_main.height) / 2.0f));
    set_local_transform(m);
}

void Workspace::mirror_x() {
    Matrix4 m = local_transform();
    m.set_row(3, m.row(3) + m.row(0) * float(_main.width));
    m.set_row(0, -m.row(0));
    set_local_transform(m);
}

void Workspace::mirror_y() {
    Matrix4 m = local_transform();
    m.set_row(3, m.row(3) + m.row(1) * float(_main.height));
    m.set_row(1, -m.row(1));
    set_local_transform(m);
}

void Workspace::set_billboard(bool on) {
    _main.billboard = on;
    publish();
}

const Matrix4& Workspace::billboard_matrix(const kvl::Camera& camera) {
    const uint32_t version = camera.render_world_version();
    if (_billboard_cache.camera == &camera && _billboard_cache.camera_version == version)
        return _billboard_cache.matrix;
    const Matrix4& world = render_world_transform();
    const RenderState& state = *_render;
    const Vector3 c = world.row(3) + world.row(0) * (float(state.width) / 2.0f) +
                      world.row(1) * (float(state.height) / 2.0f);
    const Vector3 d = camera.render_world_transform().translation() - c;
    const float length = d.length();
    float dir_x = 0.0f, dir_y = 0.0f;
    if (length >= 0.0001f) {
        dir_x = d.x / length;
        dir_y = d.y / length;
    }
    const Vector3 back = -world.row(2);
    // Turns the back normal about the vertical through the centre until it
    // points at the camera across the ground.
    const float theta = std::atan2(dir_y, dir_x) - std::atan2(back.y, back.x);
    const float co = std::cos(theta), si = std::sin(theta);
    Matrix4 to_origin = Matrix4::identity();
    to_origin.set_row(3, -c);
    Matrix4 turn = Matrix4::identity();
    turn.m[0][0] = co;
    turn.m[0][1] = si;
    turn.m[1][0] = -si;
    turn.m[1][1] = co;
    Matrix4 back_again = Matrix4::identity();
    back_again.set_row(3, c);
    _billboard_cache = {version, &camera, to_origin * turn * back_again};
    return _billboard_cache.matrix;
}

const Matrix4& Workspace::billboard_view(const kvl::Camera& camera) {
    const uint32_t version = camera.render_world_version();
    if (_view_cache.camera == &camera && _view_cache.camera_version == version)
        return _view_cache.matrix;
    const Matrix4 view = billboard_matrix(camera) * camera.render_view();
    _view_cache = {version, &camera, view};
    return _view_cache.matrix;
}

} // namespace kvl_gui
