#include "physics/trifinder/trifinder.h"

#include "physics/shapes/collision_mesh_db.h"

#include "korvelx/materials/material.h"
#include "korvelx/render/atombatcher.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
namespace trifinder_detail {

void include(kvl::Vector3& low, kvl::Vector3& high, bool& empty, const kvl::Vector3& p) {
    if (empty) {
        low = high = p;
        empty = false;
        return;
    }
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

// Touching boxes overlap.
bool overlap(const TriFinderNode& node, const kvl::Vector3& low, const kvl::Vector3& high) {
    return std::min(node.max.x, high.x) >= std::max(node.min.x, low.x) &&
           std::min(node.max.y, high.y) >= std::max(node.min.y, low.y) &&
           std::min(node.max.z, high.z) >= std::max(node.min.z, low.z);
}

// The atom whose geometry the collision mesh is made from: the first that
// gives vertices.
const kvl::RenderAtom* collision_atom(kvl::Model& model) {
    for (const kvl::RenderAtom& atom : model.atoms())
        for (const kvl::GeometryProducer* producer : atom.geometry)
            if (producer)
                return &atom;
    return nullptr;
}

} // namespace trifinder_detail
} // namespace

TriFinder::TriFinder(CollisionMeshDB::MeshGeometry& geometry) : _geometry(&geometry) {
    kvl::AutoPtr::retain(_geometry);
    const kvl::vertexstream::channel_base position = geometry.vertices().find_channel(kvl::CK_POSITION);
    _indices = const_cast<uint16_t*>(geometry.indices().indices);
    _index_count = static_cast<int32_t>(geometry.indices().count);
    _positions = position.base + position.offset;
    _position_stride = static_cast<int32_t>(position.stride);
    _vertex_count = static_cast<int32_t>(position.count);
    if (indices_fit("geometry"))
        add_range(0, _index_count / 3);
}

TriFinder::TriFinder(kvl::Model& model, const std::vector<std::string>& materials) {
    CollisionMeshDB::MeshGeometry* mg =
        CollisionMeshDB::MeshGeometry::find_or_create(CollisionMeshDB::mesh_geometry_cache(), model);
    if (!mg)
        kvl::throw_check_failure("engine/application/source/physics/trifinder", __LINE__, "mg",
                                 "[TriFinder::make_mesh_mopp] Failed getting access to vertex and index data from "
                                 "model.");
    const kvl::RenderAtom* atom = trifinder_detail::collision_atom(model);
    if (mg->indices().primitive_type != kvl::TRIANGLE_LIST || !atom || atom->primitive_kind != 3)
        kvl::throw_check_failure("engine/application/source/physics/trifinder", __LINE__,
                                 "mg->indices()->type() == IndexProducer::TRIANGLE_LIST", "");
    _geometry = mg;
    kvl::AutoPtr::retain(_geometry);
    const kvl::vertexstream::channel_base position = mg->vertices().find_channel(kvl::CK_POSITION);
    _indices = const_cast<uint16_t*>(mg->indices().indices);
    _index_count = static_cast<int32_t>(mg->indices().count);
    _positions = position.base + position.offset;
    _position_stride = static_cast<int32_t>(position.stride);
    _vertex_count = static_cast<int32_t>(position.count);
    if (!indices_fit(model.name().c_str()))
        return;
    if (materials.empty()) {
        add_range(0, _index_count / 3);
        return;
    }
    for (const std::string& name : materials) {
        const kvl::RenderAtom* found = nullptr;
        for (const kvl::RenderAtom& each : model.atoms()) {
            const kvl::Material* material = kvl::atombatcher::batched_atom_material(each);
            if (material && name == material->name().c_str()) {
                found = &each;
                break;
            }
        }
        if (!found) {
            kvl::log_err << "[TriFinder::make_mesh_mopp] Failed finding material: " << name
                         << " in model: " << model.name().c_str() << std::endl;
            return;
        }
        const int32_t first = static_cast<int32_t>(found->first_index / 3);
        const int32_t end = std::min(first + static_cast<int32_t>(found->primitive_count), _index_count / 3);
        if (first <= end)
            add_range(first, end);
    }
}

TriFinder::~TriFinder() {
    if (_geometry)
        kvl::AutoPtr::release(_geometry);
}

bool TriFinder::indices_fit(const char* owner) const {
    for (int32_t i = 0; i < _index_count; ++i)
        if (_indices[i] >= _vertex_count) {
            kvl::log_err << "[TriFinder] Index " << _indices[i] << " past the " << _vertex_count
                         << " vertices of " << owner << ", no triangles" << std::endl;
            return false;
        }
    return true;
}

kvl::Vector3 TriFinder::corner(int32_t triangle, int32_t k) const {
    kvl::Vector3 p;
    std::memcpy(&p, _positions + static_cast<ptrdiff_t>(_indices[triangle * 3 + k]) * _position_stride, sizeof p);
    return p;
}

void TriFinder::triangle_bounds(int32_t triangle, kvl::Vector3& low, kvl::Vector3& high) const {
    bool empty = true;
    for (int32_t k = 0; k < 3; ++k)
        trifinder_detail::include(low, high, empty, corner(triangle, k));
}

kvl::Vector3 TriFinder::centre(int32_t triangle) const {
    kvl::Vector3 low, high;
    triangle_bounds(triangle, low, high);
    return (low + high) / 2.0f;
}

void TriFinder::add_range(int32_t first, int32_t end) {
    _trees.emplace_back();
    std::vector<TriFinderNode>& tree = _trees.back();
    tree.reserve(static_cast<size_t>((end - first) * 4 / LEAF_SIZE));
    build_tree(tree, first, end);
    tree.shrink_to_fit();
}

void TriFinder::build_tree(std::vector<TriFinderNode>& tree, int32_t first, int32_t end) {
    TriFinderNode node;
    kvl::Vector3 low, high;
    bool empty = true;
    for (int32_t t = first; t < end; ++t)
        for (int32_t k = 0; k < 3; ++k)
            trifinder_detail::include(low, high, empty, corner(t, k));
    if (!empty) {
        node.min = low;
        node.max = high;
    }
    node.first = first;
    node.end = end;
    const size_t at = tree.size();
    tree.push_back(node);
    if (end - first > LEAF_SIZE) {
        const int32_t middle = partition(first, end, split_axis(first, end));
        build_tree(tree, first, middle);
        build_tree(tree, middle, end);
        tree[at].skip = static_cast<int32_t>(tree.size());
    }
}

int32_t TriFinder::split_axis(int32_t first, int32_t end) const {
    kvl::Vector3 mean{0.0f, 0.0f, 0.0f};
    for (int32_t t = first; t < end; ++t)
        mean += centre(t);
    mean = mean / static_cast<float>(end - first);
    kvl::Vector3 spread{0.0f, 0.0f, 0.0f};
    for (int32_t t = first; t < end; ++t) {
        const kvl::Vector3 d = centre(t) - mean;
        spread += kvl::multiply(d, d);
    }
    if (spread.x >= spread.y && spread.x >= spread.z)
        return 0;
    return spread.y >= spread.z ? 1 : 2;
}

int32_t TriFinder::partition(int32_t first, int32_t end, int32_t axis) {
    float mean = 0.0f;
    for (int32_t t = first; t < end; ++t)
        mean += centre(t)[axis];
    mean /= static_cast<float>(end - first);
    int32_t k = first;
    for (int32_t t = first; t < end; ++t)
        if (centre(t)[axis] > mean) {
            for (int32_t j = 0; j < 3; ++j)
                std::swap(_indices[t * 3 + j], _indices[k * 3 + j]);
            ++k;
        }
    // Both halves keep a triangle, so the build always ends.
    if (k == first)
        return first + 1;
    if (k == end)
        return end - 1;
    return k;
}

template <class Leaf>
void TriFinder::walk(const kvl::Vector3& low, const kvl::Vector3& high, Leaf leaf) const {
    for (const std::vector<TriFinderNode>& tree : _trees) {
        size_t i = 0;
        while (i < tree.size()) {
            const TriFinderNode& node = tree[i];
            if (!trifinder_detail::overlap(node, low, high)) {
                i = node.skip >= 0 ? static_cast<size_t>(node.skip) : i + 1;
                continue;
            }
            if (node.skip < 0)
                leaf(node);
            ++i;
        }
    }
}

float TriFinder::raycast_local(const kvl::Vector3& f, const kvl::Vector3& t, kvl::Vector3* normal) const {
    const kvl::Vector3 low{std::min(f.x, t.x), std::min(f.y, t.y), std::min(f.z, t.z)};
    const kvl::Vector3 high{std::max(f.x, t.x), std::max(f.y, t.y), std::max(f.z, t.z)};
    const kvl::Vector3 d = t - f;
    float best = 1.0f;
    walk(low, high, [&](const TriFinderNode& node) {
        for (int32_t tri = node.first; tri < node.end; ++tri) {
            const kvl::Vector3 c0 = corner(tri, 0), c1 = corner(tri, 1), c2 = corner(tri, 2);
            const kvl::Vector3 e1 = c1 - c0, e2 = c2 - c0;
            const kvl::Vector3 p = kvl::cross(d, e2);
            const float det = kvl::dot(e1, p);
            if (det > -1e-6f && det < 1e-6f)
                continue;
            const float inv = 1.0f / det;
            const kvl::Vector3 s0 = f - c0;
            const float u = kvl::dot(s0, p) * inv;
            if (u < 0.0f || u > 1.0f)
                continue;
            const kvl::Vector3 q = kvl::cross(s0, e1);
            const float v = kvl::dot(d, q) * inv;
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const float s = kvl::dot(e2, q) * inv;
            if (s < 0.0f || !(s < best))
                continue;
            best = s;
            if (normal) {
                kvl::Vector3 n = kvl::normalized_or_zero(kvl::cross(c2 - c0, c1 - c0));
                if (kvl::dot(f - t, n) < 0.0f)
                    n = -n;
                *normal = n;
            }
        }
    });
    return best;
}

float TriFinder::raycast(const kvl::Vector3& from, const kvl::Vector3& to, const kvl::Object3D& object,
                         kvl::Vector3* normal) const {
    kvl::Matrix4 inverse = object.world_transform();
    const kvl::Matrix4 world = inverse;
    inverse.invert();
    const float best = raycast_local(inverse.transform_point(from), inverse.transform_point(to), normal);
    if (normal && best < 1.0f)
        *normal = kvl::normalized_or_zero(world.transform_vector(*normal));
    return best;
}

void TriFinder::find_in_local_box(const kvl::Vector3& low, const kvl::Vector3& high,
                                  TriangleCollector& collector) const {
    walk(low, high, [&](const TriFinderNode& node) {
        for (int32_t tri = node.first; tri < node.end; ++tri) {
            TriFinderNode own;
            triangle_bounds(tri, own.min, own.max);
            if (trifinder_detail::overlap(own, low, high))
                collector.add(corner(tri, 0), corner(tri, 1), corner(tri, 2));
        }
    });
}

void TriFinder::find_in_box(const kvl::Vector3& corner_a, const kvl::Vector3& corner_b, const kvl::Object3D& object,
                            TriangleCollector& collector) const {
    kvl::Matrix4 inverse = object.world_transform();
    inverse.invert();
    kvl::Vector3 low, high;
    bool empty = true;
    for (int i = 0; i < 8; ++i) {
        const kvl::Vector3 c{(i & 1) ? corner_b.x : corner_a.x, (i & 2) ? corner_b.y : corner_a.y,
                             (i & 4) ? corner_b.z : corner_a.z};
        trifinder_detail::include(low, high, empty, inverse.transform_point(c));
    }
    find_in_local_box(low, high, collector);
}
