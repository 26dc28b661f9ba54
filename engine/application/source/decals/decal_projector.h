#pragma once
// Projects the mesh triangles that reach into a decal's box onto the decal's
// square: each kept triangle gets texture coordinates that map the decal image
// onto the surface, is lifted a little off it and is clipped to the unit square
// in texture space by four point cutters before it reaches the output.
// Triangles facing the wrong way or met at the wrong angle are dropped.
#include "decals/decal_triangles.h"
#include "korvelx/collections/collector.h"
#include "korvelx/utility/maths/aabb.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace kvl {
class Node;
class Object3D;
} // namespace kvl

class DecalProjector : public kvl::Filter<decal_producer::Triangle, DecalTexturedTriangle> {
public:
    enum Projection : int32_t { LINEAR = 0, SCALED = 1, PLANAR = 2 };

    DecalProjector() = default;
    DecalProjector(const DecalProjector&) = default;
    DecalProjector& operator=(const DecalProjector&) = default;

    // The shape attributes of a "decal_type" element or one of its
    // variations; absent attributes leave their members as they are.
    void read(const kvl::Node& node);
    // Places the projector for one decal; the vectors are taken as given.
    void setup(kvl::Object3D* source, const kvl::Vector3& position, const kvl::Vector3& direction,
               const kvl::Vector3& up, uint32_t seed);
    // The world box in which triangles can reach the decal.
    kvl::AABB bounds() const;

    void collect(decal_producer::Triangle& triangle) override;

    // Bits 0 to 3: texture corners (0, 0), (1, 0), (0, 1), (1, 1) found
    // strictly inside a kept triangle (only looked for when must fit is on).
    uint32_t corner_flags() const { return _corner_flags; }
    // Smallest distance from the decal's position to a kept triangle.
    float nearest_distance() const { return _nearest_distance; }
    bool must_fit() const { return _must_fit; }

    int32_t projection() const { return _projection; }
    bool backface_culling() const { return _backface_culling; }
    float normal_min_z() const { return _normal_min_z; }
    float normal_max_z() const { return _normal_max_z; }
    float min_sine() const { return _min_sine; }
    float max_sine() const { return _max_sine; }
    const kvl::Vector3& size() const { return _size; }
    const kvl::Vector3& size_max() const { return _size_max; }
    float rotation() const { return _rotation; }
    const kvl::Vector3& pivot() const { return _pivot; }
    float lift_distance() const { return _lift_distance; }
    const kvl::Vector3& lift() const { return _lift; }

private:
    kvl::Vector3 texture_coordinate(const kvl::Vector3& world, const kvl::Vector3& normal) const;
    void find_corners(const DecalTexturedTriangle& triangle);
    float distance_to(const kvl::Vector3 (&p)[3], const kvl::Vector3& normal) const;
    void set_mean_shape();

    kvl::Object3D* _source = nullptr;
    int32_t _projection = SCALED;
    float _normal_min_z = -10.0f;
    float _normal_max_z = 10.0f;
    float _min_sine = 0.01f;
    float _max_sine = 10.0f;
    bool _backface_culling = true;
    kvl::Vector3 _size_min{1.0f, 1.0f, 1.0f};
    kvl::Vector3 _size_max{1.0f, 1.0f, 1.0f};
    kvl::Vector3 _pivot{0.5f, 0.5f, 0.5f};
    float _rotate_min = 0.0f;
    float _rotate_max = 0.0f;
    float _rotation_sine = 0.0f;
    float _rotation_cosine = 1.0f;
    kvl::Vector3 _size{1.0f, 1.0f, 1.0f};
    float _rotation = 0.0f;
    kvl::Vector3 _origin;
    kvl::Vector3 _u;
    kvl::Vector3 _v;
    kvl::Vector3 _w;
    kvl::Vector3 _lift;
    float _lift_distance = 1.0f;
    bool _must_fit = false;
    uint32_t _corner_flags = 0;
    float _nearest_distance = 3.4028235e38f;
};
