#pragma once
// A filtered shape-overlap test: which accepted bodies' shapes meet a box,
// oriented box, sphere, capsule or rounded box. Centimetres.
#include "physics/queries/query_filter.h"

#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <vector>

class NxShape;

enum OverlapKind : int32_t {
    OVERLAP_NONE = 0,
    OVERLAP_AABB = 1,
    OVERLAP_OBB = 2,
    OVERLAP_SPHERE = 3,
    OVERLAP_CAPSULE = 4,
    OVERLAP_ROUNDED_BOX = 5,
};

class OverlapQuery : public QueryFilter {
public:
    static constexpr size_t MAX_SHAPES = 100;

    OverlapQuery() = default;

    // Whether an accepted shape overlaps; with a vector, every one found is
    // appended. A kind outside 1 to 5 fails "Incorrect query shape type.".
    bool run(std::vector<NxShape*>* shapes = nullptr) const;

    // Unset, so that running an unset query fails loudly.
    int32_t _kind = OVERLAP_NONE;
    kvl::Vector3 _box_max{-1.0f, -1.0f, -1.0f};
    kvl::Vector3 _box_min{1.0f, 1.0f, 1.0f};
    // Rows: the box's three axes.
    std::array<kvl::Vector3, 3> _rotation{};
    kvl::Vector3 _centre;
    kvl::Vector3 _extents;
    // The sphere's centre and the capsule's first point.
    kvl::Vector3 _point;
    kvl::Vector3 _second;
    float _radius = 0.0f;
};
