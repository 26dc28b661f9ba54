#pragma once
// Geometry in the x-y plane: polygons, the convex hull of a point list and
// the smallest circle enclosing a point set (the shadow mapper fits its
// frustum with it).
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <vector>

namespace kvl {

// A polygon closed implicitly from the last point back to the first.
class Polygon2D {
public:
    Polygon2D() = default;
    explicit Polygon2D(std::vector<Vector2> points) : _points(std::move(points)) {}

    std::vector<Vector2>& points() { return _points; }
    const std::vector<Vector2>& points() const { return _points; }

    // Even-odd crossing test; points on a lower edge count as inside, on an upper one as outside.
    bool inside(const Vector2& point) const;
    // The nearest point on the edges; (0, 0) for an empty polygon.
    Vector2 closest_edge_point_to(const Vector2& point) const;
    float distance_to_edge(const Vector2& point) const;

private:
    std::vector<Vector2> _points;
};

// Replaces the points by their convex hull in the x-y plane (z carried
// along), clockwise from the lowest point, collinear points dropped. Fewer
// than four points are left as they are.
void convex_hull_2d(std::vector<Vector3>& points);

// The smallest circle enclosing a point set (randomised incremental).
class MinimalCircle {
public:
    // Leaves the outputs untouched for fewer than two points. Points closer
    // than the tolerance (squared) to a support point are skipped.
    void compute(const std::vector<Vector2>& points, float tolerance, float& centre_x, float& centre_y,
                 float& radius);

private:
    // r holds the squared radius.
    struct Circle {
        Vector2 centre;
        float r = 0.0f;
    };
    struct Support {
        int count = 0;
        int index[3] = {};
    };
    // The constructor for the support set's size; it rewrites the support
    // set whether or not its circle is then taken.
    Circle construct(int new_point);
    Circle from_one(int new_point);
    Circle from_two(int new_point);
    Circle from_three(int new_point);
    Circle diameter(int a, int b) const;
    Circle circumcircle(int a, int b, int c) const;
    float excess(const Circle& circle, int point) const;

    std::vector<const Vector2*> _order;
    Support _support;
    float _tolerance = 0.0f;
};

} // namespace kvl
