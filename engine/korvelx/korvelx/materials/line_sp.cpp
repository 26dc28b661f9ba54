#include "korvelx/materials/line_sp.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/scene/rendered_camera.h"

namespace kvl {

LineSP::LineSP(const LineObject3D& owner) : _owner(&owner) {
    _cull_mode = 0;
    _fill_mode = 2;
    _depth_mode = 1;
    _source_blend = 1;
    _destination_blend = 0;
    _texture_wrap = 0;
    _blend_operation = 0;
    _flag_a = 0;
    _flag_b = 15;
    _level = 1.0f;
}

const Matrix4& LineSP::world() { return _owner->render_world_transform(); }

const Matrix4& LineSP::view() { return view(rendered_camera().view); }

const Matrix4& LineSP::projection() { return projection(rendered_camera().projection); }

const Matrix4& LineSP::view(const Matrix4& camera_view) const {
    return _owner->screen_space() ? Matrix4::identity() : camera_view;
}

const Matrix4& LineSP::projection(const Matrix4& camera_projection) const {
    return _owner->screen_space() ? flat_projection() : camera_projection;
}

const Matrix4& LineSP::flat_projection() {
    static const Matrix4 matrix = [] {
        Matrix4 m = Matrix4::identity();
        m.m[2][2] = 0.0f;
        return m;
    }();
    return matrix;
}

} // namespace kvl
