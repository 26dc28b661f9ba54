#pragma once
// The oriented bounding box that bodies, units and scene objects report.
// Rows 0 to 2 of the transform are the box axes (carrying any scale of the
// transform that built the box), row 3 its centre.
#include "korvelx/utility/line_sink.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {

struct OOBBHit {
    bool hit = false;
    Vector3 point;
    Vector3 normal;
};

class OOBB {
public:
    OOBB() = default;
    OOBB(const Matrix4& transform, const Vector3& half_extents) : _transform(transform), _half_extents(half_extents) {}

    // The axis-aligned box [min, max] placed by the transform.
    void set_from_box(const Vector3& min, const Vector3& max, const Matrix4& transform);

    const Matrix4& transform() const { return _transform; }
    const Vector3& half_extents() const { return _half_extents; }
    Vector3 axis(int i) const { return _transform.row(i); }
    Vector3 centre() const { return _transform.row(3); }
    // Bit 0 of k picks the sign along axis 2, bit 1 along axis 1, bit 2 along axis 0.
    Vector3 corner(int k) const;

    // 0: every corner in front of the plane; 1: every corner on or behind it; 2: both.
    int classify_plane(const Vector3& point, const Vector3& normal) const;
    // Appends the corners in front of the plane and the crossings of the edges that cut it.
    void clip_to_plane(const Vector3& point, const Vector3& normal, std::vector<Vector3>& out) const;
    // The twelve edges: for k from 0 to 6, for bits 1, 2, 4, when k lacks the bit, (k, k | bit).
    void draw(LineSink& lines, uint32_t argb) const;
    // A rectangle perpendicular to the direction that covers the box's
    // outline, at the box's nearest depth along it.
    std::array<Vector3, 4> quad_on_plane(const Vector3& direction) const;
    OOBBHit raycast(const Vector3& from, const Vector3& to) const;
    // Gap between the boxes' projections on the axis; minus the largest
    // float for an axis of length 0.
    float separation_along(const OOBB& other, const Vector3& axis) const;
    // The largest separation over both boxes' axes and the centre line.
    // Positive means apart; negative does not prove overlap.
    float principal_distance(const OOBB& other) const;

private:
    Matrix4 _transform = Matrix4::identity();
    Vector3 _half_extents;
};

} // namespace kvl
