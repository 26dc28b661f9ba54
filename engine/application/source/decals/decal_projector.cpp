#include "decals/decal_projector.h"

#include "decals/point_cutter.h"
#include "korvelx/collections/idstring.h"
#include "korvelx/config/node.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/matrix4.h"

#include <algorithm>
#include <cmath>

namespace decal_projector_detail {

using kvl::idstring;

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

struct Keys {
    idstring projection{"projection"}, backface_culling{"backface_culling"}, min_angle{"min_angle"},
        max_angle{"max_angle"}, only_on{"only_on"}, normal_min_z{"normal_min_z"}, normal_max_z{"normal_max_z"},
        size{"size"}, size_min{"size_min"}, size_max{"size_max"}, pivot{"pivot"}, rotate{"rotate"},
        rotate_min{"rotate_min"}, rotate_max{"rotate_max"}, zbias{"zbias"}, must_fit{"must_fit"}, linear{"linear"},
        scaled{"scaled"}, planar{"planar"}, ceiling{"ceiling"}, floor{"floor"}, walls{"walls"};
};

const Keys& keys() {
    static const Keys k;
    return k;
}

// A number from the file replaces the member only when it is finite.
void read_float(const kvl::Node& node, idstring name, float& out) {
    float value = 0.0f;
    if (node.get_parameter(name, value) && std::isfinite(value))
        out = value;
}

void read_vector(const kvl::Node& node, idstring name, kvl::Vector3& out) {
    kvl::Vector3 value = out;
    if (node.get_parameter(name, value) && kvl::nice(value))
        out = value;
}

// The next value of the decal's seed and its fraction of 2^32.
float draw(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<double>(seed) / 4294967296.0);
}

} // namespace decal_projector_detail

using namespace decal_projector_detail;

void DecalProjector::read(const kvl::Node& node) {
    const Keys& k = keys();
    const idstring names[] = {k.linear, k.scaled, k.planar, idstring()};
    const int32_t values[] = {LINEAR, SCALED, PLANAR};
    node.get_enum_parameter(_projection, k.projection, names, values);
    node.get_parameter(k.backface_culling, _backface_culling);
    float angle = 0.0f;
    if (node.get_parameter(k.min_angle, angle) && std::isfinite(angle))
        _min_sine = angle <= 0.0f ? 0.0f : std::sin(angle * DEGREES_TO_RADIANS);
    if (node.get_parameter(k.max_angle, angle) && std::isfinite(angle))
        _max_sine = angle >= 90.0f ? 1.0f : std::sin(angle * DEGREES_TO_RADIANS);
    idstring only_on;
    if (node.get_parameter(k.only_on, only_on)) {
        if (only_on == k.ceiling) {
            _normal_max_z = -0.5f;
        } else if (only_on == k.floor) {
            _normal_min_z = 0.5f;
        } else if (only_on == k.walls) {
            _normal_min_z = -0.5f;
            _normal_max_z = 0.5f;
        }
    }
    read_float(node, k.normal_min_z, _normal_min_z);
    read_float(node, k.normal_max_z, _normal_max_z);
    kvl::Vector3 size;
    if (node.get_parameter(k.size, size) && kvl::nice(size))
        _size_min = _size_max = size;
    read_vector(node, k.size_min, _size_min);
    read_vector(node, k.size_max, _size_max);
    read_vector(node, k.pivot, _pivot);
    float rotate = 0.0f;
    if (node.get_parameter(k.rotate, rotate) && std::isfinite(rotate))
        _rotate_min = _rotate_max = rotate;
    read_float(node, k.rotate_min, _rotate_min);
    read_float(node, k.rotate_max, _rotate_max);
    float zbias = 0.0f;
    if (node.get_parameter(k.zbias, zbias) && std::isfinite(zbias))
        _lift_distance += zbias;
    node.get_parameter(k.must_fit, _must_fit);
    set_mean_shape();
}

void DecalProjector::set_mean_shape() {
    _size = (_size_min + _size_max) * 0.5f;
    _rotation = (_rotate_min + _rotate_max) * 0.5f;
    _rotation_cosine = std::cos(_rotation * DEGREES_TO_RADIANS);
    _rotation_sine = std::sin(_rotation * DEGREES_TO_RADIANS);
}

void DecalProjector::setup(kvl::Object3D* source, const kvl::Vector3& position, const kvl::Vector3& direction,
                           const kvl::Vector3& up, uint32_t seed) {
    _source = source;
    _origin = position;
    _w = direction;
    _v = -up;
    _u = kvl::cross(_v, _w);
    _corner_flags = 0;
    _nearest_distance = 3.4028235e38f;
    _size = _size_min + (_size_max - _size_min) * draw(seed);
    _rotation = _rotate_min + (_rotate_max - _rotate_min) * draw(seed);
    _rotation_cosine = std::cos(_rotation * DEGREES_TO_RADIANS);
    _rotation_sine = std::sin(_rotation * DEGREES_TO_RADIANS);
    if (!source) {
        _lift = -_w;
        return;
    }
    kvl::Matrix4 to_object = source->world_transform();
    to_object.set_row(3, kvl::Vector3());
    to_object.invert();
    _lift = to_object.transform_vector(-_w);
}

kvl::AABB DecalProjector::bounds() const {
    kvl::AABB box{kvl::Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f),
                  kvl::Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f)};
    for (int i = 0; i < 9; ++i) {
        const float su = (i & 1) ? 1.0f : -1.0f;
        const float sv = (i & 2) ? 1.0f : -1.0f;
        const float sw = (i & 4) ? 1.0f : -1.0f;
        const kvl::Vector3 point = _origin + _u * (su * _size.x) + _v * (sv * _size.y) + _w * (sw * _size.z);
        box = box.merged({point, point});
    }
    return box;
}

kvl::Vector3 DecalProjector::texture_coordinate(const kvl::Vector3& world, const kvl::Vector3& normal) const {
    const kvl::Vector3 d = world - _origin;
    float b = 0.0f;
    float c = 0.0f;
    if (_projection == LINEAR) {
        b = kvl::dot(_u, d);
        c = kvl::dot(_v, d);
    } else if (_projection == SCALED) {
        const float b0 = kvl::dot(_u, d);
        const float c0 = kvl::dot(_v, d);
        const float k = std::sqrt(d.lensqr() / (b0 * b0 + c0 * c0));
        b = k * b0;
        c = k * c0;
    } else {
        const kvl::Vector3 u = kvl::normalized_or_zero(_u - normal * kvl::dot(normal, _u));
        const kvl::Vector3 q = d + _w * (-kvl::dot(normal, d) / kvl::dot(normal, _w));
        b = kvl::dot(u, q);
        c = kvl::dot(kvl::cross(u, normal), q);
    }
    // A point on the projection axis in scaled mode, or a plane parallel to
    // the projection in planar mode, has no defined place on the decal: it
    // takes the pivot's.
    if (!std::isfinite(b) || !std::isfinite(c))
        b = c = 0.0f;
    const float u = (_rotation_cosine * b + _rotation_sine * c) / _size.x + _pivot.x;
    const float v = (_rotation_cosine * c - _rotation_sine * b) / _size.y + _pivot.y;
    return {u, v, _pivot.z};
}

void DecalProjector::find_corners(const DecalTexturedTriangle& triangle) {
    static constexpr float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    const kvl::Vector3& a = triangle.v[0].uvw;
    const kvl::Vector3& b = triangle.v[1].uvw;
    const kvl::Vector3& c = triangle.v[2].uvw;
    const float e1u = b.x - a.x, e1v = b.y - a.y;
    const float e2u = c.x - a.x, e2v = c.y - a.y;
    const float det = e1u * e2v - e2u * e1v;
    if (det == 0.0f)
        return;
    for (uint32_t corner = 0; corner < 4; ++corner) {
        if (_corner_flags & (1u << corner))
            continue;
        const float pu = corners[corner][0] - a.x;
        const float pv = corners[corner][1] - a.y;
        const float s = (pu * e2v - e2u * pv) / det;
        const float t = (e1u * pv - pu * e1v) / det;
        if (s > 0.0f && t > 0.0f && s + t < 1.0f)
            _corner_flags |= 1u << corner;
    }
}

float DecalProjector::distance_to(const kvl::Vector3 (&p)[3], const kvl::Vector3& normal) const {
    const float d_plane = std::fabs(kvl::dot(normal, _origin - p[0]));
    float outside = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const kvl::Vector3& start = p[k];
        const kvl::Vector3 edge = p[(k + 1) % 3] - start;
        const kvl::Vector3 outward = kvl::normalized_or_zero(kvl::cross(edge, normal));
        outside = std::max(outside, kvl::dot(outward, _origin - start));
    }
    return outside + d_plane;
}

void DecalProjector::collect(decal_producer::Triangle& triangle) {
    kvl::Vector3 world[3] = {triangle.p[0], triangle.p[1], triangle.p[2]};
    if (_source) {
        kvl::Matrix4 transform = _source->world_transform();
        transform.orthonormalize();
        for (kvl::Vector3& p : world)
            p = transform.transform_point(p);
    }
    const kvl::Vector3 normal = kvl::normalized_or_zero(kvl::cross(world[1] - world[0], world[2] - world[0]));
    if (normal.z < _normal_min_z || normal.z > _normal_max_z)
        return;
    const float m = std::clamp(kvl::dot(_w, normal), -1.0f, 1.0f);
    if (_backface_culling && m > 0.0f)
        return;
    if (std::fabs(m) < _min_sine || std::fabs(m) > _max_sine)
        return;

    DecalTexturedTriangle out;
    for (int k = 0; k < 3; ++k)
        out.v[k] = {triangle.p[k], texture_coordinate(world[k], normal)};
    if (_must_fit && _corner_flags != 15)
        find_corners(out);
    _nearest_distance = std::min(_nearest_distance, distance_to(world, normal));
    const kvl::Vector3 offset = _lift * (m > 0.0f ? -_lift_distance : _lift_distance);
    for (DecalTexturedVertex& vertex : out.v)
        vertex.position += offset;

    PointCutter<1, 1> below_v1(next());
    PointCutter<1, 0> above_v0(&below_v1);
    PointCutter<0, 1> below_u1(&above_v0);
    PointCutter<0, 0> above_u0(&below_u1);
    above_u0.collect(out);
}
