// The wire shapes of the line object, all drawn through add_line.
#include "korvelx/geometry/geodesic_sphere.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/utility/error.h"

#include <cmath>

namespace kvl {

namespace {

constexpr float line_shape_two_pi = 6.2831853f;
constexpr float line_shape_pi = 3.1415927f;

// Segment count of a sphere ring of radius q: the density scaled by q / r.
int32_t line_shape_ring_segments(int32_t density, float q, float r) {
    return static_cast<int32_t>(static_cast<float>(density) * q / r + 0.5f);
}

} // namespace

void LineObject3D::basis(const Vector3& n, Vector3& u, Vector3& v) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    Vector3 w;
    if (ax <= ay && ax <= az)
        w = {0.0f, n.z, -n.y};
    else if (ay <= az)
        w = {n.z, 0.0f, -n.x};
    else if (ax <= ay)
        w = {-n.y, n.x, 0.0f};
    else
        w = {n.y, -n.x, 0.0f};
    u = normalized_or_zero(w);
    v = cross(n, u);
}

void LineObject3D::draw_circle(const Vector3& centre, float radius, int32_t segments, uint32_t argb,
                               const Vector3& u, const Vector3& v) {
    if (segments < 1)
        return;
    const Vector3 first = centre + u * radius;
    Vector3 previous = first;
    for (int32_t i = 1; i <= segments; ++i) {
        // The last point is the first one again, so the circle closes exactly.
        Vector3 point = first;
        if (i < segments) {
            const float a = static_cast<float>(i) * line_shape_two_pi / static_cast<float>(segments);
            point = centre + (u * std::cos(a) + v * std::sin(a)) * radius;
        }
        add_line(previous, point, argb);
        previous = point;
    }
}

void LineObject3D::add_circle(const Vector3& centre, float radius, int32_t segments, uint32_t argb,
                              const Vector3& normal) {
    Vector3 u, v;
    basis(normalized_or_zero(normal), u, v);
    draw_circle(centre, radius, segments, argb, u, v);
}

void LineObject3D::add_arc(const Vector3& centre, const Vector3& start, float angle, int32_t segments, uint32_t argb,
                           const Vector3& axis) {
    if (segments < 1)
        return;
    const Vector3 r = start - centre;
    const float length = r.length();
    const Vector3 d = normalized_or_zero(r);
    const Vector3 side = cross(d, normalized_or_zero(axis));
    Vector3 previous = centre + d * length;
    for (int32_t i = 1; i <= segments; ++i) {
        const float a = static_cast<float>(i) * angle / static_cast<float>(segments);
        const Vector3 point = centre + d * (std::cos(a) * length) + side * (std::sin(a) * length);
        add_line(previous, point, argb);
        previous = point;
    }
}

void LineObject3D::add_plane(const Vector3& centre, const Vector3& normal, float half_size, uint32_t argb,
                             int32_t count) {
    if (count < 1)
        return;
    Vector3 u, v;
    basis(normalized_or_zero(normal), u, v);
    u *= half_size;
    v *= half_size;
    for (int32_t i = 0; i <= count; ++i) {
        const float t = 2.0f * static_cast<float>(i) / static_cast<float>(count) - 1.0f;
        add_line(centre + u * t - v, centre + u * t + v, argb);
        add_line(centre + v * t - u, centre + v * t + u, argb);
    }
}

void LineObject3D::add_cross(const Vector3& point, float size, uint32_t argb) {
    add_line(point - Vector3(size, 0, 0), point + Vector3(size, 0, 0), argb);
    add_line(point - Vector3(0, size, 0), point + Vector3(0, size, 0), argb);
    add_line(point - Vector3(0, 0, size), point + Vector3(0, 0, size), argb);
}

void LineObject3D::add_tetrahedron(const Vector3& point, float edge, uint32_t argb) {
    const Vector3 corners[4] = {
        point + Vector3(0.57735026f, 0.0f, -0.20412415f) * edge,
        point + Vector3(-0.28867513f, 0.5f, -0.20412415f) * edge,
        point + Vector3(-0.28867513f, -0.5f, -0.20412415f) * edge,
        point + Vector3(0.0f, 0.0f, 0.61237246f) * edge,
    };
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            add_line(corners[a], corners[b], argb);
}

void LineObject3D::add_box(const Vector3& corner, const Vector3& opposite, uint32_t argb) {
    const Vector3& a = corner;
    const Vector3& b = opposite;
    // Bit 0 picks x, bit 1 y, bit 2 z from the opposite corner.
    const auto at = [&](int bits) {
        return Vector3(bits & 1 ? b.x : a.x, bits & 2 ? b.y : a.y, bits & 4 ? b.z : a.z);
    };
    // Every pair of corners that differ in one coordinate.
    for (int from = 0; from < 8; ++from)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(from & bit))
                add_line(at(from), at(from | bit), argb);
}

void LineObject3D::add_sphere(const Vector3& centre, float radius, uint32_t argb, int32_t segments, int32_t rings) {
    if (radius == 0.0f)
        return;
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t i = 0; i < rings; ++i) {
        const float e = static_cast<float>(i) * radius / static_cast<float>(rings);
        const float q = std::sqrt(radius * radius - e * e);
        const int32_t ring_segments = line_shape_ring_segments(segments, q, radius);
        for (const Vector3& axis : axes) {
            add_circle(centre + axis * e, q, ring_segments, argb, axis);
            if (i > 0)
                add_circle(centre - axis * e, q, ring_segments, argb, axis);
        }
    }
}

void LineObject3D::add_tesselated_sphere(const Vector3& centre, float radius, uint32_t argb, uint32_t n) {
    KVL_CHECK_MSG(n <= 5, "Not more than 5 subdivisions.");
    for (const geodesic::Edge& edge : geodesic::unit_face_edges(n))
        add_line(centre + edge.first * radius, centre + edge.second * radius, argb);
}

void LineObject3D::add_half_sphere(const Vector3& centre, float radius, const Vector3& axis, uint32_t argb,
                                   int32_t segments, int32_t rings) {
    // A zero radius has no rings to scale the density by.
    if (rings < 1 || radius == 0.0f)
        return;
    const Vector3 n = normalized_or_zero(axis);
    Vector3 u, v;
    basis(n, u, v);
    for (int32_t i = 0; i < rings; ++i) {
        const float e = static_cast<float>(i) * radius / static_cast<float>(rings);
        const float q = std::sqrt(radius * radius - e * e);
        const int32_t g = line_shape_ring_segments(segments, q, radius);
        add_circle(centre - n * e, q, g, argb, -n);
        // Each arc runs from its start through -n to the opposite side.
        add_arc(centre + u * e, centre + u * e + v * q, line_shape_pi, g, argb, u);
        add_arc(centre + v * e, centre + v * e + u * q, line_shape_pi, g, argb, -v);
        if (i > 0) {
            add_arc(centre - u * e, centre - u * e - v * q, line_shape_pi, g, argb, -u);
            add_arc(centre - v * e, centre - v * e - u * q, line_shape_pi, g, argb, v);
        }
    }
}

void LineObject3D::add_cylinder(const Vector3& p1, const Vector3& p2, float radius, uint32_t argb, int32_t segments,
                                int32_t rings, int32_t side_lines) {
    const Vector3 along = p2 - p1;
    Vector3 u, v;
    basis(normalized_or_zero(along), u, v);
    for (int32_t j = 0; j < rings; ++j) {
        const float t = rings == 1 ? 0.5f : static_cast<float>(j) / static_cast<float>(rings - 1);
        draw_circle(p1 + along * t, radius, segments, argb, u, v);
    }
    for (int32_t j = 0; j < side_lines; ++j) {
        const float a = static_cast<float>(j) * line_shape_two_pi / static_cast<float>(side_lines);
        const Vector3 offset = (u * std::cos(a) + v * std::sin(a)) * radius;
        add_line(p1 + offset, p2 + offset, argb);
    }
}

void LineObject3D::add_cone(const Vector3& apex, const Vector3& base, float radius, uint32_t argb, int32_t segments,
                            int32_t side_lines) {
    Vector3 u, v;
    basis(normalized_or_zero(base - apex), u, v);
    draw_circle(base, radius, segments, argb, u, v);
    for (int32_t j = 0; j < side_lines; ++j) {
        const float a = static_cast<float>(j) * line_shape_two_pi / static_cast<float>(side_lines);
        add_line(apex, base + (u * std::cos(a) + v * std::sin(a)) * radius, argb);
    }
}

void LineObject3D::add_capsule(const Vector3& p1, const Vector3& p2, float radius, uint32_t argb, int32_t segments,
                               int32_t side_lines) {
    const Vector3 d = normalized_or_zero(p2 - p1);
    Vector3 u, v;
    basis(d, u, v);
    for (int32_t j = 0; j < side_lines; ++j) {
        const float a = static_cast<float>(j) * line_shape_two_pi / static_cast<float>(side_lines);
        const Vector3 offset = (u * std::cos(a) + v * std::sin(a)) * radius;
        add_line(p1 + offset, p2 + offset, argb);
    }
    // Each dome bulges away from the other end.
    add_half_sphere(p1, radius, d, argb, segments, 2);
    add_half_sphere(p2, radius, -d, argb, segments, 2);
}

void LineObject3D::add_torus(const Vector3& centre, float ring_radius, float tube_radius, uint32_t argb,
                             const Vector3& axis, int32_t tube_circles, int32_t parallels, int32_t tube_segments,
                             int32_t parallel_segments) {
    const Vector3 n = normalized_or_zero(axis);
    Vector3 u, w;
    basis(n, u, w);
    for (int32_t j = 0; j < parallels; ++j) {
        const float a = static_cast<float>(j) * line_shape_two_pi / static_cast<float>(parallels);
        draw_circle(centre + n * (tube_radius * std::sin(a)), ring_radius + tube_radius * std::cos(a),
                    parallel_segments, argb, u, w);
    }
    for (int32_t j = 0; j < tube_circles; ++j) {
        const float a = static_cast<float>(j) * line_shape_two_pi / static_cast<float>(tube_circles);
        const Vector3 ring_point = centre + (u * std::cos(a) + w * std::sin(a)) * ring_radius;
        add_circle(ring_point, tube_radius, tube_segments, argb, cross(n, ring_point - centre));
    }
}

void LineObject3D::add_frustum(const Frustum& planes, uint32_t argb) {
    // corner[depth][side][height]: the near or far plane with one of planes
    // 2 and 3 and one of planes 4 and 5.
    Vector3 corner[2][2][2];
    for (int d = 0; d < 2; ++d)
        for (int s = 0; s < 2; ++s)
            for (int h = 0; h < 2; ++h)
                corner[d][s][h] = Camera::plane_intersection(planes[d], planes[2 + s], planes[4 + h]);
    for (int d = 0; d < 2; ++d) {
        add_line(corner[d][0][0], corner[d][0][1], argb);
        add_line(corner[d][0][1], corner[d][1][1], argb);
        add_line(corner[d][1][1], corner[d][1][0], argb);
        add_line(corner[d][1][0], corner[d][0][0], argb);
    }
    for (int s = 0; s < 2; ++s)
        for (int h = 0; h < 2; ++h)
            add_line(corner[0][s][h], corner[1][s][h], argb);
}

} // namespace kvl
