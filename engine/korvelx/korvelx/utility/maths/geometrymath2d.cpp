#include "korvelx/utility/maths/geometrymath2d.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace kvl {

bool Polygon2D::inside(const Vector2& q) const {
    bool result = false;
    const size_t n = _points.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vector2& pi = _points[i];
        const Vector2& pj = _points[j];
        if ((pi.y <= q.y && q.y < pj.y) || (pj.y <= q.y && q.y < pi.y)) {
            if (q.x < (q.y - pi.y) * (pj.x - pi.x) / (pj.y - pi.y) + pi.x)
                result = !result;
        }
    }
    return result;
}

Vector2 Polygon2D::closest_edge_point_to(const Vector2& q) const {
    Vector2 best;
    float best_distance = FLT_MAX;
    const size_t n = _points.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vector2& pi = _points[i];
        const Vector2 d = _points[j] - pi;
        const float length_sqr = dot(d, d);
        const float t = length_sqr == 0.0f ? 0.0f : std::clamp(dot(q - pi, d) / length_sqr, 0.0f, 1.0f);
        const Vector2 candidate = pi + d * t;
        const Vector2 offset = q - candidate;
        const float distance = dot(offset, offset);
        if (i == 0 || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

float Polygon2D::distance_to_edge(const Vector2& q) const {
    const Vector2 offset = q - closest_edge_point_to(q);
    return std::sqrt(dot(offset, offset));
}

void convex_hull_2d(std::vector<Vector3>& points) {
    if (points.size() < 4)
        return;
    size_t pivot = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].y < points[pivot].y || (points[i].y == points[pivot].y && points[i].x < points[pivot].x))
            pivot = i;
    std::swap(points[0], points[pivot]);
    const Vector3 p0 = points[0];
    std::stable_sort(points.begin() + 1, points.end(), [&p0](const Vector3& p, const Vector3& q) {
        const float px = p.x - p0.x, py = p.y - p0.y;
        const float qx = q.x - p0.x, qy = q.y - p0.y;
        if (py == 0.0f && qy == 0.0f)
            return px < qx;
        if (px == 0.0f && qx == 0.0f)
            return py < qy;
        // q lies clockwise of p.
        return px * qy < py * qx;
    });
    points.push_back(p0);

    std::vector<Vector3> hull;
    hull.reserve(points.size());
    for (const Vector3& c : points) {
        while (hull.size() > 2) {
            const Vector3& a = hull[hull.size() - 2];
            const Vector3& b = hull.back();
            if ((c.x - b.x) * (b.y - a.y) - (c.y - b.y) * (b.x - a.x) > 0.0f)
                break;
            hull.pop_back();
        }
        hull.push_back(c);
    }
    hull.pop_back(); // the pivot's copy
    points = std::move(hull);
}

MinimalCircle::Circle MinimalCircle::diameter(int a, int b) const {
    const Vector2& pa = *_order[a];
    const Vector2& pb = *_order[b];
    const Vector2 offset = pb - pa;
    return {(pa + pb) * 0.5f, dot(offset, offset) * 0.25f};
}

MinimalCircle::Circle MinimalCircle::circumcircle(int a, int b, int c) const {
    const Vector2& pa = *_order[a];
    const float bx = _order[b]->x - pa.x, by = _order[b]->y - pa.y;
    const float cx = _order[c]->x - pa.x, cy = _order[c]->y - pa.y;
    const float d = cy * bx - cx * by;
    if (!(std::fabs(d) > _tolerance))
        return {Vector2(0.0f, 0.0f), FLT_MAX}; // collinear within the tolerance
    const float e = (cx * cx + cy * cy) * 0.5f;
    const float f = (bx * bx + by * by) * 0.5f;
    const float ox = (f * cy - e * by) / d;
    const float oy = (e * bx - f * cx) / d;
    return {Vector2(pa.x + ox, pa.y + oy), ox * ox + oy * oy};
}

float MinimalCircle::excess(const Circle& circle, int point) const {
    const Vector2 offset = *_order[point] - circle.centre;
    return dot(offset, offset) - circle.r;
}

MinimalCircle::Circle MinimalCircle::construct(int new_point) {
    switch (_support.count) {
    case 1:
        return from_one(new_point);
    case 2:
        return from_two(new_point);
    default:
        return from_three(new_point);
    }
}

MinimalCircle::Circle MinimalCircle::from_one(int n) {
    const int s0 = _support.index[0];
    _support = Support{2, {s0, n, 0}};
    return diameter(s0, n);
}

MinimalCircle::Circle MinimalCircle::from_two(int n) {
    const int s0 = _support.index[0], s1 = _support.index[1];
    float min_radius_sqr = FLT_MAX;
    Circle best;
    const Circle with_s0 = diameter(n, s0);
    if (excess(with_s0, s1) <= 0.0f) {
        best = with_s0;
        min_radius_sqr = with_s0.r;
        _support = Support{2, {s0, n, 0}};
    }
    const Circle with_s1 = diameter(n, s1);
    if (excess(with_s1, s0) <= 0.0f && with_s1.r < min_radius_sqr) {
        best = with_s1;
        min_radius_sqr = with_s1.r;
        _support = Support{2, {n, s1, 0}};
    }
    if (min_radius_sqr < FLT_MAX)
        return best;
    const Circle minimal = circumcircle(s0, s1, n);
    KVL_CHECK(minimal.r < min_radius_sqr);
    _support = Support{3, {s0, s1, n}};
    return minimal;
}

MinimalCircle::Circle MinimalCircle::from_three(int n) {
    const int s0 = _support.index[0], s1 = _support.index[1], s2 = _support.index[2];
    struct Candidate {
        Circle circle;
        int must_enclose[2];
        int enclose_count;
        Support support;
    };
    const Candidate candidates[6] = {
        {diameter(n, s0), {s1, s2}, 2, {2, {s0, n, 0}}},
        {diameter(n, s1), {s0, s2}, 2, {2, {n, s1, 0}}},
        {diameter(n, s2), {s0, s1}, 2, {2, {s2, n, 0}}},
        {circumcircle(n, s0, s1), {s2, 0}, 1, {3, {s0, s1, n}}},
        {circumcircle(n, s0, s2), {s1, 0}, 1, {3, {s0, n, s2}}},
        {circumcircle(n, s1, s2), {s0, 0}, 1, {3, {n, s1, s2}}},
    };
    const Candidate* best = nullptr;
    const Candidate* least_excess = nullptr;
    float least_excess_value = FLT_MAX;
    for (const Candidate& candidate : candidates) {
        if (best && !(candidate.circle.r < best->circle.r))
            continue;
        bool encloses = true;
        for (int i = 0; i < candidate.enclose_count; ++i) {
            const float e = excess(candidate.circle, candidate.must_enclose[i]);
            if (e > 0.0f) {
                encloses = false;
                if (!least_excess || e < least_excess_value) {
                    least_excess = &candidate;
                    least_excess_value = e;
                }
                break;
            }
        }
        if (encloses)
            best = &candidate;
    }
    const Candidate& chosen = best ? *best : *least_excess;
    _support = chosen.support;
    return chosen.circle;
}

void MinimalCircle::compute(const std::vector<Vector2>& points, float tolerance, float& centre_x, float& centre_y,
                            float& radius) {
    if (points.size() < 2)
        return;
    _tolerance = tolerance;
    _order.clear();
    for (const Vector2& p : points)
        _order.push_back(&p);
    // Random order keeps the expected work linear.
    for (size_t i = _order.size() - 1; i > 0; --i)
        std::swap(_order[i], _order[static_cast<size_t>(std::rand()) % (i + 1)]);

    Circle circle{*_order[0], 0.0f};
    _support = Support{1, {0, 0, 0}};
    const int count = static_cast<int>(_order.size());
    for (int i = 1; i < count;) {
        bool skip = excess(circle, i) <= 0.0f;
        for (int s = 0; s < _support.count && !skip; ++s) {
            const Vector2 offset = *_order[i] - *_order[_support.index[s]];
            skip = dot(offset, offset) < _tolerance;
        }
        if (skip) {
            ++i;
            continue;
        }
        const Circle candidate = construct(i);
        if (candidate.r > circle.r) {
            circle = candidate;
            i = 0;
        } else {
            ++i;
        }
    }
    centre_x = circle.centre.x;
    centre_y = circle.centre.y;
    radius = std::sqrt(circle.r);
}

} // namespace kvl
