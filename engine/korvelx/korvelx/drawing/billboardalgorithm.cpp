// The orientation of billboard quads per kind and the distance fade.
#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>

namespace kvl::billboard {

float distance_fade(float d, const std::array<float, 4>& fade) {
    const float near_start = fade[0], near_length = fade[1], far_start = fade[2], far_length = fade[3];
    if (d < near_start)
        return 0.0f;
    if (d < near_start + near_length)
        return (d - near_start) / near_length;
    if (d > far_start)
        return 1.0f - std::min((d - far_start) / far_length, 1.0f);
    return 1.0f;
}

uint32_t faded_color(uint32_t color, float fade) {
    const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(color >> 24) * fade);
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

ViewParameters view_parameters(uint32_t kind, const Matrix4& camera) {
    switch (kind) {
    case BillboardProducer::Viewpoint: return {camera.row(0), -camera.row(2)};
    case BillboardProducer::AxialZ: return {camera.row(0), Vector3()};
    case BillboardProducer::AxialLocked: return {camera.row(3), Vector3()};
    case BillboardProducer::AxialFacing:
    case BillboardProducer::ScreenAligned:
    case BillboardProducer::CustomAligned: return {};
    default: KVL_CHECK_MSG(false, "Unhandled enum");
    }
}

void quad_axes(uint32_t kind, const ViewParameters& view, const Matrix4& camera, const Vector3& position,
               const Vector3& axis, float angle, Vector3& right, Vector3& up) {
    (void)camera;
    Vector3 r0, u0;
    switch (kind) {
    case BillboardProducer::Viewpoint:
        r0 = view.first;
        u0 = view.second;
        break;
    case BillboardProducer::AxialZ:
        r0 = view.first;
        u0 = Vector3(0.0f, 0.0f, -1.0f);
        break;
    case BillboardProducer::AxialLocked: {
        const Vector3 to_camera = normalized_or_zero(view.first - position);
        r0 = normalized_or_zero(cross(axis, to_camera));
        u0 = -axis;
        break;
    }
    case BillboardProducer::AxialFacing: {
        const bool along_x = std::fabs(std::fabs(axis.x) - 1.0f) < 0.1f && std::fabs(axis.y) < 0.1f &&
                             std::fabs(axis.z) < 0.1f;
        const Vector3 x = along_x ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(1.0f, 0.0f, 0.0f);
        const Vector3 t = normalized_or_zero(cross(axis, x));
        r0 = normalized_or_zero(cross(axis, t));
        u0 = t;
        break;
    }
    case BillboardProducer::ScreenAligned:
        r0 = Vector3(1.0f, 0.0f, 0.0f);
        u0 = Vector3(0.0f, -1.0f, 0.0f);
        break;
    case BillboardProducer::CustomAligned: break;
    default: KVL_CHECK_MSG(false, "Unhandled enum");
    }
    if (angle != 0.0f) {
        const float c = std::cos(angle), s = std::sin(angle);
        right = r0 * c + u0 * s;
        up = u0 * c - r0 * s;
    } else {
        right = r0;
        up = u0;
    }
}

} // namespace kvl::billboard
