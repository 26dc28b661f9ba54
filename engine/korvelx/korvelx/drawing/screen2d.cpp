#include "korvelx/drawing/screen2d.h"

namespace kvl {

Screen::Screen() {
    _cull_mode = 0;
    _fill_mode = 2;
    _depth_mode = 2;
    _source_blend = 4;
    _destination_blend = 5;
}

const Matrix4& TransformSP2D::projection() {
    static const Matrix4 squeezed = [] {
        Matrix4 m;
        m.m[0][0] = 0.75f;
        m.m[1][1] = 1.0f;
        m.m[2][2] = 1.0f;
        m.m[3][3] = 1.0f;
        return m;
    }();
    return squeezed;
}

} // namespace kvl
