#pragma once
// Test-side occluder quads: a frame from its three axes and its position, and
// the flat quad in the plane z = 0 facing +z.
#include "korvelx/drawing/occluder_quads.h"

namespace kvl_test {

// The frame whose rows are the axes x, y, z and the position.
inline kvl::Matrix4 occluder_frame(const kvl::Vector3& x, const kvl::Vector3& y, const kvl::Vector3& z,
                                   const kvl::Vector3& position) {
    kvl::Matrix4 m = kvl::Matrix4::identity();
    m.set_row(0, x);
    m.set_row(1, y);
    m.set_row(2, z);
    m.set_row(3, position);
    return m;
}

// The quad [x, x + w] by [y, y + h] in the plane z = 0, facing +z.
inline kvl::OccluderQuad flat_occluder(float x, float y, float w, float h) {
    return kvl::make_occluder_quad(occluder_frame({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {x + w / 2, y + h / 2, 0}),
                                   {w / 2, 0, h / 2});
}

} // namespace kvl_test
