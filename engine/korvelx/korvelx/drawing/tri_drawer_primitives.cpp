#include "korvelx/text/font.h"
#include "korvelx/drawing/tri_drawer.h"
#include "korvelx/drawing/tri_drawer_check.h"
#include "korvelx/utility/text/utf8.h"

#include <array>
#include <cmath>
#include <mutex>

namespace kvl {

namespace {

constexpr float TRI_DRAWER_TWO_PI = 6.2831855f;

// A unit vector perpendicular to n: its smallest component becomes 0, the
// other two are swapped with one negated.
Vector3 tri_drawer_perp(const Vector3& n) {
    Vector3 p;
    if (std::fabs(n.x) > std::fabs(n.y))
        p = std::fabs(n.z) >= std::fabs(n.y) ? Vector3{n.z, 0.0f, -n.x} : Vector3{n.y, -n.x, 0.0f};
    else
        p = std::fabs(n.z) >= std::fabs(n.x) ? Vector3{0.0f, n.z, -n.y} : Vector3{-n.y, n.x, 0.0f};
    return normalized_or_zero(p);
}

Vector3 tri_drawer_on_circle(const Vector3& centre, const Vector3& u, const Vector3& v, float angle) {
    return centre + u * std::cos(angle) + v * std::sin(angle);
}

std::vector<Vector3> tri_drawer_subdivide(const std::vector<Vector3>& level) {
    std::vector<Vector3> next;
    next.reserve(level.size() * 4);
    for (size_t i = 0; i + 2 < level.size(); i += 3) {
        const Vector3& a = level[i];
        const Vector3& b = level[i + 1];
        const Vector3& c = level[i + 2];
        const Vector3 ab = normalized_or_zero(a + b);
        const Vector3 bc = normalized_or_zero(b + c);
        const Vector3 ac = normalized_or_zero(a + c);
        for (const Vector3& p : {a, ab, ac, ab, b, bc, ac, ab, bc, c, ac, bc})
            next.push_back(p);
    }
    return next;
}

} // namespace

const std::vector<Vector3>& TriDrawerAtom::unit_sphere(int32_t level) {
    KVL_TRIDRAWER_CHECK(level >= 0 && level <= 4, "Not more than 4 subdivisions.");
    static std::array<std::vector<Vector3>, 5> levels;
    static std::once_flag built;
    std::call_once(built, [] {
        const Vector3 xn{-1, 0, 0}, xp{1, 0, 0}, yn{0, -1, 0}, yp{0, 1, 0}, zn{0, 0, -1}, zp{0, 0, 1};
        levels[0] = {zn, xn, yn, zn, yn, xp, zn, xp, yp, zn, yp, xn,
                     xn, zp, yn, yn, zp, xp, xp, zp, yp, yp, zp, xn};
        for (size_t n = 1; n < levels.size(); ++n)
            levels[n] = tri_drawer_subdivide(levels[n - 1]);
    });
    return levels[static_cast<size_t>(level)];
}

void TriDrawerAtom::vertex(const Vector3& p, uint32_t color, float u, float v) {
    add_vertex({{p.x, p.y, p.z}, color, {u, v}});
}

void TriDrawerAtom::triangle(const Vector3& a, const Vector3& b, const Vector3& c, uint32_t color) {
    vertex(a, color);
    vertex(b, color);
    vertex(c, color);
}

void TriDrawerAtom::add_oriented_box(const Matrix4& box, const Vector3& half_extents, uint32_t color) {
    Primitive primitive(*this);
    const Vector3 a{box.m[0][0], box.m[0][1], box.m[0][2]};
    const Vector3 b{box.m[1][0], box.m[1][1], box.m[1][2]};
    const Vector3 c{box.m[2][0], box.m[2][1], box.m[2][2]};
    const Vector3 o{box.m[3][0], box.m[3][1], box.m[3][2]};
    Vector3 corner[8];
    for (int k = 0; k < 8; ++k)
        corner[k] = o + c * ((k & 1) ? half_extents.z : -half_extents.z) +
                    b * ((k & 2) ? half_extents.y : -half_extents.y) +
                    a * ((k & 4) ? half_extents.x : -half_extents.x);
    static const int order[36] = {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7, 0, 1, 4, 1, 4, 5,
                                  2, 3, 6, 3, 6, 7, 0, 2, 4, 2, 4, 6, 1, 3, 5, 3, 5, 7};
    for (int i : order)
        vertex(corner[i], color);
    primitive.finish();
}

void TriDrawerAtom::add_thick_line(const Vector3& from, const Vector3& to, float width, const Vector3& facing,
                                   uint32_t color) {
    Primitive primitive(*this);
    const Vector3 s = normalized_or_zero(cross(facing, to - from)) * (width / 2.0f);
    triangle(from - s, to - s, to + s, color);
    triangle(to + s, from + s, from - s, color);
    primitive.finish();
}

void TriDrawerAtom::add_disc(const Vector3& centre, float radius, int32_t segments, uint32_t color,
                             const Vector3& normal) {
    Primitive primitive(*this);
    const Vector3 p = tri_drawer_perp(normal);
    const Vector3 u = p * radius;
    const Vector3 v = cross(normal, p) * radius;
    const float step = TRI_DRAWER_TWO_PI / static_cast<float>(segments);
    for (int32_t i = 1; i <= segments; ++i)
        triangle(centre, tri_drawer_on_circle(centre, u, v, static_cast<float>(i - 1) * step),
                 tri_drawer_on_circle(centre, u, v, static_cast<float>(i) * step), color);
    primitive.finish();
}

void TriDrawerAtom::add_ring(const Vector3& centre, float radius, float width, int32_t segments, uint32_t color,
                             const Vector3& normal) {
    Primitive primitive(*this);
    const Vector3 p = tri_drawer_perp(normal);
    const Vector3 q = cross(normal, p);
    const float outer = radius + width / 2.0f;
    const float inner = radius - width / 2.0f;
    const float step = TRI_DRAWER_TWO_PI / static_cast<float>(segments);
    for (int32_t i = 1; i <= segments; ++i) {
        const float before = static_cast<float>(i - 1) * step;
        const float now = static_cast<float>(i) * step;
        const Vector3 in0 = tri_drawer_on_circle(centre, p * inner, q * inner, before);
        const Vector3 out0 = tri_drawer_on_circle(centre, p * outer, q * outer, before);
        const Vector3 in1 = tri_drawer_on_circle(centre, p * inner, q * inner, now);
        const Vector3 out1 = tri_drawer_on_circle(centre, p * outer, q * outer, now);
        triangle(in0, out0, out1, color);
        triangle(out1, in1, in0, color);
    }
    primitive.finish();
}

void TriDrawerAtom::add_triangle(const Vector3& a, const Vector3& b, const Vector3& c, uint32_t color) {
    Primitive primitive(*this);
    triangle(a, b, c, color);
    primitive.finish();
}

void TriDrawerAtom::add_quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                             uint32_t color) {
    Primitive primitive(*this);
    triangle(a, b, c, color);
    triangle(c, d, a, color);
    primitive.finish();
}

void TriDrawerAtom::add_convex_polygon(const std::vector<Vector3>& points, uint32_t color) {
    Primitive primitive(*this);
    for (size_t j = 2; j < points.size(); ++j)
        triangle(points[0], points[j - 1], points[j], color);
    primitive.finish();
}

void TriDrawerAtom::sphere_vertices(const Vector3& centre, float radius, const Vector3* axis, uint32_t color,
                                    int32_t level) {
    Primitive primitive(*this);
    for (Vector3 v : unit_sphere(level)) {
        if (axis) {
            const float d = dot(*axis, v);
            if (d > 0.0f)
                v = v - *axis * d;
        }
        vertex(centre + v * radius, color);
    }
    primitive.finish();
}

void TriDrawerAtom::add_sphere(const Vector3& centre, float radius, uint32_t color, int32_t level) {
    sphere_vertices(centre, radius, nullptr, color, level);
}

void TriDrawerAtom::add_half_sphere(const Vector3& centre, float radius, const Vector3& axis, uint32_t color,
                                    int32_t level) {
    sphere_vertices(centre, radius, &axis, color, level);
}

void TriDrawerAtom::add_tetrahedron(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                                    uint32_t color) {
    Primitive primitive(*this);
    triangle(a, b, c, color);
    triangle(a, c, d, color);
    triangle(a, d, b, color);
    triangle(b, c, d, color);
    primitive.finish();
}

void TriDrawerAtom::add_square_pyramid(const Vector3& apex, const Vector3& b, const Vector3& c, const Vector3& d,
                                       const Vector3& e, uint32_t color) {
    Primitive primitive(*this);
    triangle(apex, b, c, color);
    triangle(apex, c, d, color);
    triangle(apex, d, e, color);
    triangle(apex, e, b, color);
    triangle(b, c, d, color);
    triangle(d, e, b, color);
    primitive.finish();
}

void TriDrawerAtom::add_cylinder(const Vector3& from, const Vector3& to, float radius, uint32_t color,
                                 int32_t segments) {
    Primitive primitive(*this);
    const Vector3 d = to - from;
    const Vector3 axis = normalized_or_zero(d);
    const Vector3 u = tri_drawer_perp(axis) * radius;
    const Vector3 v = cross(axis, tri_drawer_perp(axis)) * radius;
    const float step = TRI_DRAWER_TWO_PI / static_cast<float>(segments);
    for (int32_t i = 1; i <= segments; ++i) {
        const Vector3 bottom0 = tri_drawer_on_circle(from, u, v, static_cast<float>(i - 1) * step);
        const Vector3 bottom1 = tri_drawer_on_circle(from, u, v, static_cast<float>(i) * step);
        const Vector3 top0 = bottom0 + d;
        const Vector3 top1 = bottom1 + d;
        triangle(bottom0, top0, top1, color);
        triangle(top1, bottom1, bottom0, color);
        triangle(from, bottom0, bottom1, color);
        triangle(to, top0, top1, color);
    }
    primitive.finish();
}

void TriDrawerAtom::add_cone(const Vector3& apex, const Vector3& base, float radius, uint32_t color,
                             int32_t segments) {
    Primitive primitive(*this);
    const Vector3 axis = normalized_or_zero(base - apex);
    const Vector3 u = tri_drawer_perp(axis) * radius;
    const Vector3 v = cross(axis, tri_drawer_perp(axis)) * radius;
    const float step = TRI_DRAWER_TWO_PI / static_cast<float>(segments);
    for (int32_t i = 1; i <= segments; ++i) {
        const Vector3 ring0 = tri_drawer_on_circle(base, u, v, static_cast<float>(i - 1) * step);
        const Vector3 ring1 = tri_drawer_on_circle(base, u, v, static_cast<float>(i) * step);
        triangle(apex, ring1, ring0, color);
        triangle(base, ring1, ring0, color);
    }
    primitive.finish();
}

void TriDrawerAtom::add_torus(const Vector3& centre, float ring_radius, float tube_radius, uint32_t color,
                              const Vector3& normal, int32_t tube_segments, int32_t ring_segments) {
    Primitive primitive(*this);
    const Vector3 p = tri_drawer_perp(normal);
    const Vector3 q = cross(normal, p);
    auto point = [&](int32_t j, int32_t i) {
        const float phi = TRI_DRAWER_TWO_PI * static_cast<float>(j) / static_cast<float>(ring_segments);
        const Vector3 w = p * std::cos(phi) + q * std::sin(phi);
        const float theta = TRI_DRAWER_TWO_PI * static_cast<float>(i) / static_cast<float>(tube_segments);
        return centre + w * ring_radius + (w * std::cos(theta) + normal * std::sin(theta)) * tube_radius;
    };
    for (int32_t j = 1; j <= ring_segments; ++j)
        for (int32_t i = 1; i <= tube_segments; ++i) {
            triangle(point(j - 1, i - 1), point(j - 1, i), point(j, i), color);
            triangle(point(j, i), point(j, i - 1), point(j - 1, i - 1), color);
        }
    primitive.finish();
}

void TriDrawerAtom::add_text(const Vector3& origin, const Vector3& right, const Vector3& down, float height,
                             const Font& font, const std::string& utf8, uint32_t color) {
    Primitive primitive(*this);
    KVL_TRIDRAWER_CHECK(font.num_textures() == 1, "Does not support multitextured fonts");
    const float s = height / static_cast<float>(font.line_height());
    const float w = static_cast<float>(font.texture_width(0));
    const float h = static_cast<float>(font.texture_height(0));
    float x = 0.0f;
    const char* in = utf8.c_str();
    const char* end = in + utf8.size();
    while (in < end && *in) {
        int32_t code = 0;
        in = utf8_decode(in, code);
        const Glyph g = font.glyph(code);
        const float left = x + static_cast<float>(g.xoffset) * s;
        const float right_edge = left + static_cast<float>(g.width) * s;
        const float top = static_cast<float>(g.yoffset) * s;
        const float bottom = top + static_cast<float>(g.height) * s;
        const Vector3 tl = origin + right * left + down * top;
        const Vector3 tr = origin + right * right_edge + down * top;
        const Vector3 br = origin + right * right_edge + down * bottom;
        const Vector3 bl = origin + right * left + down * bottom;
        const float u0 = static_cast<float>(g.x) / w;
        const float u1 = static_cast<float>(g.x + g.width) / w;
        const float v0 = static_cast<float>(g.y) / h;
        const float v1 = static_cast<float>(g.y + g.height) / h;
        vertex(tl, color, u0, v0);
        vertex(tr, color, u1, v0);
        vertex(br, color, u1, v1);
        vertex(br, color, u1, v1);
        vertex(bl, color, u0, v1);
        vertex(tl, color, u0, v0);
        x += static_cast<float>(g.xadvance) * s;
    }
    primitive.finish();
}

} // namespace kvl
