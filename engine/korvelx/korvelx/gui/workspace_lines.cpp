#include "korvelx/gui/workspace_lines.h"

#include "korvelx/gui/quad_geometry.h"

#include <cmath>

namespace kvl_gui {

namespace workspace_lines_detail {

struct LinePoint {
    float x = 0.0f, y = 0.0f;
};

LinePoint normalised(float x, float y) {
    const float length = std::sqrt(x * x + y * y);
    if (length == 0.0f)
        return {0.0f, 0.0f};
    return {x / length, y / length};
}

// The two sides of the line, kept between calls; only the render side uses
// them, one polyline at a time.
std::vector<LinePoint>& side_a() {
    static std::vector<LinePoint> points;
    return points;
}

std::vector<LinePoint>& side_b() {
    static std::vector<LinePoint> points;
    return points;
}

void rotate_point(LinePoint& p, float cx, float cy, float c, float s) {
    const float dx = p.x - cx, dy = p.y - cy;
    p.x = cx + dx * c - dy * s;
    p.y = cy + dy * c + dx * s;
}

} // namespace workspace_lines_detail

using workspace_lines_detail::LinePoint;

WorkspacePolyline::WorkspacePolyline(Workspace* workspace) : WorkspaceObject(workspace), _helper(this, 0) {
    _helper.set_name(kvl::idstring("WorkspacePolyline"));
    attach_helper(&_helper);
    set_render_template(kvl::idstring("VertexColor"));
}

uint32_t WorkspacePolyline::triangle_count(int32_t) {
    const Interface& line = _line.render();
    const uint32_t n = uint32_t(line.points.size());
    if (line.closed)
        return 2 * n;
    return n == 0 ? 0 : 2 * n - 2;
}

void WorkspacePolyline::draw(kvl::RenderDevice& device) {
    if (!_line.render().points.empty())
        WorkspaceObject::draw(device);
}

void WorkspacePolyline::write_vertices(uint8_t* buffer, int32_t) {
    const WorkspaceObject::Interface& side = render_interface();
    const Interface& line = _line.render();
    const size_t n = line.points.size();
    const float h = line.line_width / 2.0f;
    std::vector<LinePoint>& a_side = workspace_lines_detail::side_a();
    std::vector<LinePoint>& b_side = workspace_lines_detail::side_b();
    a_side.assign(n, LinePoint{});
    b_side.assign(n, LinePoint{});
    const float cx = side.x + side.width / 2.0f, cy = side.y + side.height / 2.0f;
    const float rc = std::cos(line.rotation), rs = std::sin(line.rotation);
    auto scaled = [&](size_t i) {
        return LinePoint{line.points[i].x * side.width, line.points[i].y * side.height};
    };
    for (size_t t = 0; t < n; ++t) {
        const LinePoint p = scaled(t);
        // Neighbours skip points at the same place, looking around the list.
        LinePoint previous = p, next = p;
        for (size_t step = 1; step < n; ++step) {
            const LinePoint q = scaled((t + n - step) % n);
            if (q.x != p.x || q.y != p.y) {
                previous = q;
                break;
            }
        }
        for (size_t step = 1; step < n; ++step) {
            const LinePoint q = scaled((t + step) % n);
            if (q.x != p.x || q.y != p.y) {
                next = q;
                break;
            }
        }
        const LinePoint d_in = workspace_lines_detail::normalised(p.x - previous.x, p.y - previous.y);
        const LinePoint d_out = workspace_lines_detail::normalised(next.x - p.x, next.y - p.y);
        const LinePoint n_in{-d_in.y * h, d_in.x * h};
        const LinePoint n_out{-d_out.y * h, d_out.x * h};
        LinePoint a, b;
        if (!line.closed && t == 0) {
            a = {p.x + n_out.x, p.y + n_out.y};
            b = {p.x - n_out.x, p.y - n_out.y};
        } else if (!line.closed && t + 1 == n) {
            a = {p.x + n_in.x, p.y + n_in.y};
            b = {p.x - n_in.x, p.y - n_in.y};
        } else {
            const float turn = d_in.x * d_out.x + d_in.y * d_out.y;
            if (turn < -0.9999f || turn > 0.9999f) {
                // Straight on or turning back: no mitre.
                a = {p.x + n_in.x, p.y + n_in.y};
                b = {p.x - n_in.x, p.y - n_in.y};
            } else {
                // Where the offset edges of the two segments meet.
                const float O = n_in.x, L = n_in.y, M = n_out.x, N = n_out.y;
                const float bb = d_out.x, aa = d_out.y, K = -aa;
                const float d = d_in.x, c = d_in.y;
                const float V = K * d + c * bb;
                if (V == 0.0f) {
                    a = {p.x + (O + M) / 2.0f, p.y + (L + N) / 2.0f};
                    b = {p.x - (O + M) / 2.0f, p.y - (L + N) / 2.0f};
                } else {
                    const float sa = (K * (M - O) + bb * (N - L)) / V;
                    const float sb = (K * (O - M) + bb * (L - N)) / V;
                    a = {p.x + O + sa * d, p.y + L + sa * c};
                    b = {p.x - O + sb * d, p.y - L + sb * c};
                }
            }
        }
        a.x += side.x;
        a.y += side.y;
        b.x += side.x;
        b.y += side.y;
        if (line.rotation != 0.0f) {
            workspace_lines_detail::rotate_point(a, cx, cy, rc, rs);
            workspace_lines_detail::rotate_point(b, cx, cy, rc, rs);
        }
        a_side[t] = a;
        b_side[t] = b;
    }
    const size_t segments = line.closed ? n : (n == 0 ? 0 : n - 1);
    const uint32_t color = render_color();
    uint8_t* out = buffer;
    for (size_t t = 0; t < segments; ++t) {
        const size_t u = (t + 1) % n;
        const LinePoint corners[6] = {a_side[t], a_side[u], b_side[t], b_side[t], a_side[u], b_side[u]};
        for (const LinePoint& corner : corners)
            out = gui_write_vertex(out, corner.x, corner.y, 0.0f, color, nullptr, 0);
    }
}

void WorkspacePolyline::set_rotation(float radians) {
    _line.main().rotation = radians;
    _line.schedule_render_state(0);
    invalidate();
}

void WorkspacePolyline::set_points(const std::vector<kvl::Vector3>& points) {
    _line.main().points = points;
    _line.schedule_render_state(0);
    invalidate();
}

void WorkspacePolyline::set_closed(bool closed) {
    _line.main().closed = closed;
    _line.schedule_render_state(0);
    invalidate();
}

void WorkspacePolyline::set_line_width(float width) {
    _line.main().line_width = width;
    _line.schedule_render_state(0);
    invalidate();
}

WorkspacePolygon::WorkspacePolygon(Workspace* workspace) : WorkspaceObject(workspace), _helper(this, 0) {
    _helper.set_name(kvl::idstring("WorkspacePolygon"));
    attach_helper(&_helper);
    set_render_template(kvl::idstring("VertexColor"));
}

void WorkspacePolygon::write_vertices(uint8_t* buffer, int32_t part) {
    const WorkspaceObject::Interface& side = render_interface();
    const Interface& polygon = _polygon.render();
    const uint32_t color = render_color();
    const float cx = side.x + side.width / 2.0f, cy = side.y + side.height / 2.0f;
    const float rc = std::cos(polygon.rotation), rs = std::sin(polygon.rotation);
    const size_t count = size_t(triangle_count(part)) * 3;
    uint8_t* out = buffer;
    for (size_t i = 0; i < count; ++i) {
        const Vertex& v = polygon.vertices[i];
        LinePoint p{v.x * side.width + side.x, v.y * side.height + side.y};
        if (polygon.rotation != 0.0f)
            workspace_lines_detail::rotate_point(p, cx, cy, rc, rs);
        out = gui_write_vertex(out, p.x, p.y, v.z, v.has_color ? v.color : color, nullptr, 0);
    }
}

void WorkspacePolygon::set_rotation(float radians) {
    _polygon.main().rotation = radians;
    _polygon.schedule_render_state(0);
    invalidate();
}

void WorkspacePolygon::set_vertices(const std::vector<Vertex>& vertices) {
    _polygon.main().vertices = vertices;
    _polygon.schedule_render_state(0);
    invalidate();
}

} // namespace kvl_gui
