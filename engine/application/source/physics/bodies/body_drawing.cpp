// A body's collision shapes drawn at its pose.
#include "physics/bodies/body.h"

#include "physics/shapes/shape_builder.h"

namespace ps3_name_collision {

void Body::debug_draw(kvl::LineObject3D& lines, uint32_t argb) const {
    const kvl::Matrix4 m = kvl::Matrix4::from_rotation_position(rotation(), position());
    if (!_shape_builder)
        return;
    if (_actor)
        draw_actor_shapes(*_actor, m, argb, lines);
    else
        _shape_builder->draw(m, argb, lines);
}

} // namespace ps3_name_collision
