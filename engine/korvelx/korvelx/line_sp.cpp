#include "korvelx/line_sp.h"

#include "korvelx/line_object3d.h"

namespace kvl {

LineSP::LineSP(const LineObject3D& owner) : _owner(&owner) {
    _rasterizer.words = {0, 2, 1, 1, 0, 0, 0};
    _rasterizer.byte_a = 0;
    _rasterizer.byte_b = 15;
    _rasterizer.scale = 1.0f;
}

const Matrix4& LineSP::world() const { return _owner->render_world_transform(); }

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
