// The exact test: the finder's volume as scene shapes, in metres, against
// every shape of a body's actor.
#include "physics/bodies/body.h"
#include "physics/queries/body_finder.h"

#include <cmath>
#include <vector>

namespace {

NxVec3 shapes_nx(const kvl::Vector3& v) { return {v.x * 0.01f, v.y * 0.01f, v.z * 0.01f}; }

// A rotation whose columns are the three axes.
NxMat33 shapes_columns(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c) {
    NxMat33 m;
    const kvl::Vector3 axes[3] = {a, b, c};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m.m[row][col] = axes[col][row];
    return m;
}

// A unit perpendicular: the smallest component dropped, the other two
// swapped with one negated.
kvl::Vector3 shapes_perpendicular(const kvl::Vector3& axis) {
    const float ax = std::fabs(axis.x), ay = std::fabs(axis.y), az = std::fabs(axis.z);
    kvl::Vector3 u;
    if (ax <= ay && ax <= az)
        u = {0.0f, axis.z, -axis.y};
    else if (ay <= az)
        u = {axis.z, 0.0f, -axis.x};
    else
        u = {axis.y, -axis.x, 0.0f};
    return kvl::normalized_or_zero(u);
}

// A box along the axis from s0 to s1 (centimetres from first), half width
// across it.
NxBox shapes_axis_box(const kvl::Vector3& first, const kvl::Vector3& axis, float s0, float s1, float half_width) {
    const kvl::Vector3 u = shapes_perpendicular(axis);
    const kvl::Vector3 w = kvl::cross(axis, u);
    const kvl::Vector3 centre = first + axis * ((s0 + s1) * 0.5f);
    return NxBox(shapes_nx(centre), NxVec3(half_width * 0.01f, (s1 - s0) * 0.5f * 0.01f, half_width * 0.01f),
                 shapes_columns(w, axis, u));
}

} // namespace

bool BodyFinder::intersects_body(const ps3_name_collision::Body& body) const {
    NxActor* actor = body.actor();
    if (!actor)
        return false;
    NxShape* const* shapes = actor->getShapes();
    const NxU32 count = actor->getNbShapes();
    auto any = [&](auto test) {
        for (NxU32 i = 0; i < count; ++i)
            if (test(*shapes[i]))
                return true;
        return false;
    };
    switch (_kind) {
    case FINDER_SPHERE:
    case FINDER_GROWN_SPHERE: {
        const NxSphere sphere(shapes_nx(_point), _radius * 0.01f);
        return any([&](NxShape& s) { return s.checkOverlapSphere(sphere); });
    }
    case FINDER_ALL: return true;
    case FINDER_AABB:
    case FINDER_BOX_ANY: {
        NxBounds3 bounds;
        bounds.set(shapes_nx(_box_min), shapes_nx(_box_max));
        return any([&](NxShape& s) { return s.checkOverlapAABB(bounds); });
    }
    case FINDER_BOUNDING_VOLUME: {
        const kvl::Vector3 centre = _transform.transform_point((_volume.min + _volume.max) * 0.5f);
        const kvl::Vector3 half = (_volume.max - _volume.min) * 0.5f;
        const NxBox box(shapes_nx(centre), shapes_nx(half),
                        shapes_columns(_transform.row(0), _transform.row(1), _transform.row(2)));
        return any([&](NxShape& s) { return s.checkOverlapOBB(box); });
    }
    case FINDER_CAPSULE: {
        const NxCapsule capsule(shapes_nx(_point), shapes_nx(_end), _radius * 0.01f);
        return any([&](NxShape& s) { return s.checkOverlapCapsule(capsule); });
    }
    case FINDER_CYLINDER: {
        const float length = std::sqrt(_length_squared);
        const NxBox box = shapes_axis_box(_point, _axis, 0.0f, length, _radius);
        return any([&](NxShape& s) { return s.checkOverlapOBB(box); });
    }
    case FINDER_CONE: {
        const float length = std::sqrt(_length_squared);
        for (int k = 0; k < 3; ++k) {
            const NxBox box =
                shapes_axis_box(_point, _axis, length * static_cast<float>(k) / 3.0f, length,
                                static_cast<float>(k + 1) * _radius / 3.0f);
            if (any([&](NxShape& s) { return s.checkOverlapOBB(box); }))
                return true;
        }
        return false;
    }
    case FINDER_FRUSTUM: {
        // Cheap first: some shape's bounding sphere inside all five planes.
        static constexpr int pairs[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
        const kvl::Vector3 far_centre = (_corners[0] + _corners[3]) * 0.5f;
        const kvl::Vector3 far = kvl::normalized_or_zero(far_centre - _point);
        const bool near_some = any([&](NxShape& s) {
            NxBounds3 bounds;
            s.getWorldBounds(bounds);
            const kvl::Vector3 lo(bounds.min.x * 100.0f, bounds.min.y * 100.0f, bounds.min.z * 100.0f);
            const kvl::Vector3 hi(bounds.max.x * 100.0f, bounds.max.y * 100.0f, bounds.max.z * 100.0f);
            const kvl::Vector3 c = (lo + hi) * 0.5f;
            const float r = (hi - lo).length() * 0.5f;
            for (const auto& pair : pairs) {
                const kvl::Vector3 n = kvl::normalized_or_zero(
                    kvl::cross(_corners[pair[1]] - _point, _corners[pair[0]] - _point));
                if (kvl::dot(n, c) - r > kvl::dot(n, _point))
                    return false;
            }
            return kvl::dot(far, c) - r <= kvl::dot(far, _corners[0]);
        });
        if (!near_some)
            return false;
        const float depth = (far_centre - _point).length();
        const kvl::Vector3 x_axis = kvl::normalized_or_zero(_corners[1] - _corners[0]);
        const kvl::Vector3 y_axis = kvl::normalized_or_zero(_corners[2] - _corners[0]);
        const float half_width = (_corners[1] - _corners[0]).length() * 0.5f;
        const float half_height = (_corners[2] - _corners[0]).length() * 0.5f;
        for (int k = 0; k < 3; ++k) {
            const float s0 = depth * static_cast<float>(k) / 3.0f;
            const float scale = static_cast<float>(k + 1) / 3.0f;
            const kvl::Vector3 centre = _point + far * ((s0 + depth) * 0.5f);
            const NxBox box(shapes_nx(centre),
                            NxVec3(half_width * scale * 0.01f, (depth - s0) * 0.5f * 0.01f,
                                   half_height * scale * 0.01f),
                            shapes_columns(x_axis, far, y_axis));
            if (any([&](NxShape& s) { return s.checkOverlapOBB(box); }))
                return true;
        }
        return false;
    }
    default: return false;
    }
}
