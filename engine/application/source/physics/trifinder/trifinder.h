#pragma once
// Which triangles of one model's mesh meet a box, and where a segment first
// hits one, optionally only over the parts drawn with given materials. One
// bounding-volume tree per material range, each a flat pre-order array
// with skip indices, over the cached collision geometry itself: building
// reorders the triangles of each range in the geometry's index array.
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {
class Model;
class Object3D;
} // namespace kvl

namespace CollisionMeshDB {
class MeshGeometry;
}

struct TriFinderNode {
    // An empty box has max (-1, -1, -1) below min (1, 1, 1).
    kvl::Vector3 max{-1.0f, -1.0f, -1.0f};
    kvl::Vector3 min{1.0f, 1.0f, 1.0f};
    int32_t first = 0;
    int32_t end = 0;
    // For an inner node the first node after its subtree; -1 for a leaf.
    int32_t skip = -1;
};

// Receives the triangles of a box query, corners in the model's space.
class TriangleCollector {
public:
    virtual ~TriangleCollector() = default;
    virtual void add(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c) = 0;
};

class TriFinder {
public:
    static constexpr int32_t LEAF_SIZE = 50;

    // Over the model's collision geometry; without material names the whole
    // mesh, else each named material's range in order until a name the
    // model does not use (an ERR line). Throws a check failure when the
    // model has no geometry or it is no triangle list, and refuses (an ERR
    // line naming the model, no trees) indices past its vertices.
    TriFinder(kvl::Model& model, const std::vector<std::string>& materials);
    // Over a geometry given directly: its whole index range.
    explicit TriFinder(CollisionMeshDB::MeshGeometry& geometry);
    ~TriFinder();
    TriFinder(const TriFinder&) = delete;
    TriFinder& operator=(const TriFinder&) = delete;

    // The smallest fraction in [0, 1) along from -> to (world positions) at
    // which the segment hits a triangle, 1 when none; the normal, turned
    // towards from, in world space.
    float raycast(const kvl::Vector3& from, const kvl::Vector3& to, const kvl::Object3D& object,
                  kvl::Vector3* normal) const;
    // Same, in the model's space.
    float raycast_local(const kvl::Vector3& from, const kvl::Vector3& to, kvl::Vector3* normal) const;
    // Every triangle whose bounds meet the box (two world corners).
    void find_in_box(const kvl::Vector3& corner_a, const kvl::Vector3& corner_b, const kvl::Object3D& object,
                     TriangleCollector& collector) const;
    // Same, for a box in the model's space.
    void find_in_local_box(const kvl::Vector3& low, const kvl::Vector3& high, TriangleCollector& collector) const;

    const std::vector<std::vector<TriFinderNode>>& trees() const { return _trees; }
    int32_t index_count() const { return _index_count; }
    kvl::Vector3 corner(int32_t triangle, int32_t k) const;

private:
    void add_range(int32_t first, int32_t end);
    void build_tree(std::vector<TriFinderNode>& tree, int32_t first, int32_t end);
    int32_t split_axis(int32_t first, int32_t end) const;
    int32_t partition(int32_t first, int32_t end, int32_t axis);
    void triangle_bounds(int32_t triangle, kvl::Vector3& low, kvl::Vector3& high) const;
    kvl::Vector3 centre(int32_t triangle) const;
    template <class Leaf>
    void walk(const kvl::Vector3& low, const kvl::Vector3& high, Leaf leaf) const;
    bool indices_fit(const char* owner) const;

    CollisionMeshDB::MeshGeometry* _geometry = nullptr;
    uint16_t* _indices = nullptr;
    int32_t _index_count = 0;
    const unsigned char* _positions = nullptr;
    int32_t _position_stride = 0;
    int32_t _vertex_count = 0;
    std::vector<std::vector<TriFinderNode>> _trees;
};
