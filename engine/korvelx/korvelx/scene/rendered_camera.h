#pragma once
// The camera being rendered, as the draws of one view read it: its world
// matrix (rows: x, y and z axes, then its position) and its view and
// projection matrices. The renderer sets it before it draws a view.
#include "korvelx/utility/maths/matrix4.h"

namespace kvl {

struct RenderedCamera {
    Matrix4 world = Matrix4::identity();
    Matrix4 view = Matrix4::identity();
    Matrix4 projection = Matrix4::identity();
};

// Read and written on the thread that renders.
RenderedCamera& rendered_camera();

} // namespace kvl
