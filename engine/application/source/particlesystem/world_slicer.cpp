#include "particlesystem/world_slicer.h"

#include "physics/scene.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace effects_tng {

namespace world_slicer_detail {

constexpr float FLT_BIG = 3.4028235e38f;

float lane(const Vec4& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void set_lane(Vec4& v, int axis, float value) {
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}

Vec4 sub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vec4 cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float length(const Vec4& a) {
    return std::sqrt(dot(a, a));
}

float smallest_corner(const SliceTriangle& t, int axis) {
    return std::min({lane(t.corner[0], axis), lane(t.corner[1], axis), lane(t.corner[2], axis)});
}

void grow_bounds(const std::vector<SliceTriangle>& triangles, Vec4& lo, Vec4& hi) {
    lo = {FLT_BIG, FLT_BIG, FLT_BIG, FLT_BIG};
    hi = {-FLT_BIG, -FLT_BIG, -FLT_BIG, -FLT_BIG};
    for (const SliceTriangle& t : triangles)
        for (const Vec4& c : t.corner) {
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z), std::min(lo.w, c.w)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z), std::max(hi.w, c.w)};
        }
}

void distribute(const std::vector<SliceTriangle>& triangles, int axis, float split, KdTreeNode& left,
                KdTreeNode& right) {
    for (const SliceTriangle& t : triangles) {
        bool below = false;
        bool at_or_above = false;
        for (const Vec4& c : t.corner) {
            const float v = lane(c, axis);
            below = below || v < split;
            at_or_above = at_or_above || v >= split;
        }
        if (below)
            left.triangles.push_back(t);
        if (at_or_above)
            right.triangles.push_back(t);
    }
}

void split_node(KdTreeNode& node, const Vec4& box_min, const Vec4& box_max, int depth) {
    if (node.triangles.empty() || depth == KD_TREE_MAX_DEPTH)
        return;
    Vec4 lo, hi;
    grow_bounds(node.triangles, lo, hi);
    int axis = -1;
    float split = 0.0f;
    // Empty space first: a cut along the triangles where more than half the
    // cell holds none.
    for (int a = 0; a < 3 && axis < 0; ++a) {
        const float half = (lane(box_max, a) - lane(box_min, a)) * 0.5f;
        if (lane(lo, a) - lane(box_min, a) > half) {
            axis = a;
            split = lane(lo, a);
        } else if (lane(box_max, a) - lane(hi, a) > half) {
            axis = a;
            split = lane(hi, a);
        }
    }
    std::unique_ptr<KdTreeNode> left;
    std::unique_ptr<KdTreeNode> right;
    if (axis >= 0) {
        left = std::make_unique<KdTreeNode>();
        right = std::make_unique<KdTreeNode>();
        distribute(node.triangles, axis, split, *left, *right);
    } else {
        const int32_t n = static_cast<int32_t>(node.triangles.size());
        int32_t best_score = 0;
        bool scored = false;
        std::vector<SliceTriangle> sorted = node.triangles;
        for (int a = 0; a < 3; ++a) {
            std::stable_sort(sorted.begin(), sorted.end(), [a](const SliceTriangle& p, const SliceTriangle& q) {
                return smallest_corner(p, a) < smallest_corner(q, a);
            });
            const float candidate = smallest_corner(sorted[static_cast<size_t>(n / 2)], a);
            if (candidate < lane(box_min, a) || candidate > lane(box_max, a))
                continue;
            auto l = std::make_unique<KdTreeNode>();
            auto r = std::make_unique<KdTreeNode>();
            distribute(node.triangles, a, candidate, *l, *r);
            const int32_t nl = static_cast<int32_t>(l->triangles.size());
            const int32_t nr = static_cast<int32_t>(r->triangles.size());
            if (nl == 0 || nr == 0 || (nl == n && nr == n))
                continue;
            const int32_t score = n - std::abs(n / 2 - nl) - std::abs(n / 2 - nr);
            if (!scored || score > best_score) {
                scored = true;
                best_score = score;
                axis = a;
                split = candidate;
                left = std::move(l);
                right = std::move(r);
            }
        }
        if (!scored)
            return;
    }
    node.axis = axis;
    node.split = {split, split, split, split};
    node.triangles.clear();
    node.triangles.shrink_to_fit();
    Vec4 left_max = box_max;
    set_lane(left_max, axis, split);
    Vec4 right_min = box_min;
    set_lane(right_min, axis, split);
    node.left = std::move(left);
    node.right = std::move(right);
    split_node(*node.left, box_min, left_max, depth + 1);
    split_node(*node.right, right_min, box_max, depth + 1);
}

bool find_in(const KdTreeNode& start, const Vec4& box_min, const Vec4& box_max, const Vec4& position, float radius,
             const Vec4& motion, float& time, Vec4& normal) {
    const KdTreeNode* node = &start;
    while (!node->leaf()) {
        const int a = node->axis;
        const float s = node->split.x;
        if (lane(box_max, a) < s) {
            node = node->left.get();
        } else if (s <= lane(box_min, a)) {
            node = node->right.get();
        } else {
            if (find_in(*node->left, box_min, box_max, position, radius, motion, time, normal))
                return true;
            node = node->right.get();
        }
    }
    for (const SliceTriangle& t : node->triangles)
        if (sphere_hits_triangle(t, position, radius, motion, time, normal))
            return true;
    return false;
}

Vec4 transformed(const kvl::Matrix4& m, float x, float y, float z) {
    const kvl::Vector3 p = m.transform_point(kvl::Vector3(x, y, z));
    return {p.x, p.y, p.z, 0.0f};
}

} // namespace world_slicer_detail

namespace wsd = world_slicer_detail;

// ---------------------------------------------------------------- WorldSlice

WorldSlice::WorldSlice()
    : _bounds_min{wsd::FLT_BIG, wsd::FLT_BIG, wsd::FLT_BIG, wsd::FLT_BIG},
      _bounds_max{-wsd::FLT_BIG, -wsd::FLT_BIG, -wsd::FLT_BIG, -wsd::FLT_BIG},
      _refcount(1) {}

WorldSlice::WorldSlice(const Vec4& request_min, const Vec4& request_max, std::vector<SliceTriangle> list)
    : _refcount(1), _request_min(request_min), _request_max(request_max) {
    const auto& primitives = list;
    if (primitives.size() == 0)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "primitives.size() != 0",
                                 "Cannot build kdtree on 0 primitives");
    _triangle_count = static_cast<uint32_t>(list.size());
    wsd::grow_bounds(list, _bounds_min, _bounds_max);
    triangles = std::move(list);
    build_kd_tree(*this, _bounds_min, _bounds_max);
}

bool WorldSlice::release() {
    --_refcount;
    KVL_CHECK(_refcount >= 0);
    if (_refcount != 0)
        return false;
    _idle_time = 0.0f;
    return true;
}

void WorldSlice::age(float dt) {
    KVL_CHECK(_refcount == 0);
    _idle_time += dt;
}

bool WorldSlice::find_hit(const Vec4& box_min, const Vec4& box_max, const Vec4& position, float radius,
                          const Vec4& motion, float& time, Vec4& normal) const {
    return wsd::find_in(*this, box_min, box_max, position, radius, motion, time, normal);
}

void build_kd_tree(KdTreeNode& root, const Vec4& box_min, const Vec4& box_max) {
    const auto& primitives = root.triangles;
    if (primitives.size() == 0)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "primitives.size() != 0",
                                 "Cannot build kdtree on 0 primitives");
    wsd::split_node(root, box_min, box_max, 0);
}

bool sphere_hits_triangle(const SliceTriangle& t, const Vec4& position, float radius, const Vec4& motion,
                          float& time, Vec4& normal) {
    Vec4 n = wsd::cross(wsd::sub(t.corner[1], t.corner[0]), wsd::sub(t.corner[2], t.corner[0]));
    const float len = wsd::length(n);
    if (!(len > 0.0f))
        return false;
    n = {n.x / len, n.y / len, n.z / len, 0.0f};
    const float dist = wsd::dot(n, position) - wsd::dot(n, t.corner[0]);
    const float h = wsd::dot(n, motion);
    if (h * h < 0.001f) {
        if (std::fabs(dist) > radius)
            return false;
        time = 0.0f;
        normal = n;
        return true;
    }
    const float t0 = (-radius - dist) / h;
    const float t1 = (radius - dist) / h;
    const float u = std::min(t0, t1);
    const float v = std::max(t0, t1);
    if (u > 1.0f || v < 0.0f)
        return false;
    Vec4 p{position.x + motion.x * u, position.y + motion.y * u, position.z + motion.z * u, 0.0f};
    const float off = wsd::dot(n, p) - wsd::dot(n, t.corner[0]);
    p = {p.x - n.x * off, p.y - n.y * off, p.z - n.z * off, 0.0f};
    // Barycentric coordinates of p over the two edges from corner 0.
    const Vec4 e1 = wsd::sub(t.corner[1], t.corner[0]);
    const Vec4 e2 = wsd::sub(t.corner[2], t.corner[0]);
    const Vec4 w = wsd::sub(p, t.corner[0]);
    const float d11 = wsd::dot(e1, e1), d12 = wsd::dot(e1, e2), d22 = wsd::dot(e2, e2);
    const float dw1 = wsd::dot(w, e1), dw2 = wsd::dot(w, e2);
    const float det = d11 * d22 - d12 * d12;
    if (det == 0.0f)
        return false;
    const float b1 = (d22 * dw1 - d12 * dw2) / det;
    const float b2 = (d11 * dw2 - d12 * dw1) / det;
    if (b1 < 0.0f || b2 < 0.0f || b1 + b2 > 1.0f)
        return false;
    time = u;
    normal = n;
    return true;
}

// ---------------------------------------------------------------- Collector

SliceCollector::SliceCollector(const Vec4& box_min, const Vec4& box_max, bool plain)
    : _min(box_min), _max(box_max),
      _facing{box_min.x + (box_max.x - box_min.x) * 0.5f, box_min.y + (box_max.y - box_min.y) * 0.5f,
              box_min.z + (box_max.z - box_min.z) * 0.5f, box_min.w + (box_max.w - box_min.w) * 0.5f},
      _plain(plain) {}

bool SliceCollector::offer(const SliceTriangle& t) {
    // Heron's formula from the edge lengths.
    const float a = wsd::length(wsd::sub(t.corner[1], t.corner[0]));
    const float b = wsd::length(wsd::sub(t.corner[2], t.corner[1]));
    const float c = wsd::length(wsd::sub(t.corner[0], t.corner[2]));
    const float s = (a + b + c) * 0.5f;
    const float area = std::sqrt(std::max(s * (s - a) * (s - b) * (s - c), 0.0f));
    if (area < 0.01f)
        return full();
    for (int axis = 0; axis < 3; ++axis) {
        const float a0 = wsd::lane(t.corner[0], axis), a1 = wsd::lane(t.corner[1], axis);
        const float a2 = wsd::lane(t.corner[2], axis);
        const float lo = std::min({a0, a1, a2});
        const float hi = std::max({a0, a1, a2});
        if (wsd::lane(_max, axis) < lo || hi < wsd::lane(_min, axis))
            return full();
    }
    if (!_plain) {
        const Vec4 n = wsd::cross(wsd::sub(t.corner[1], t.corner[0]), wsd::sub(t.corner[2], t.corner[0]));
        if (wsd::dot(n, wsd::sub(_facing, t.corner[0])) < 0.0f)
            return full();
    }
    _triangles.push_back(t);
    return full();
}

// ---------------------------------------------------------------- Triangles

bool collect_box_triangles(const kvl::Vector3& half, const kvl::Matrix4& m, SliceCollector& collector,
                           int32_t& budget) {
    const float x = half.x * 100.0f, y = half.y * 100.0f, z = half.z * 100.0f;
    Vec4 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = wsd::transformed(m, (i & 1) ? x : -x, (i & 2) ? y : -y, (i & 4) ? z : -z);
    // Two per face, counter-clockwise seen from outside.
    static const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                     {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    budget += 8;
    for (const auto& f : faces)
        if (collector.offer(SliceTriangle{{c[f[0]], c[f[1]], c[f[2]]}}))
            return true;
    return collector.full();
}

bool collect_mesh_triangles(const BoxQueryMesh& mesh, const kvl::Matrix4& m, SliceCollector& collector,
                            int32_t& budget) {
    const void* vertices = mesh.vertex_base;
    KVL_CHECK(vertices);
    const auto* vertex_bytes = static_cast<const unsigned char*>(vertices);
    const auto corner = [&](uint32_t index) {
        float v[3];
        std::memcpy(v, vertex_bytes + static_cast<size_t>(index) * mesh.vertex_stride, sizeof v);
        return wsd::transformed(m, v[0] * 100.0f, v[1] * 100.0f, v[2] * 100.0f);
    };
    const int32_t left = std::max(SLICE_REQUEST_BUDGET - budget, 0);
    if (!mesh.triangle_base) {
        const int32_t n = std::min(static_cast<int32_t>(mesh.vertex_count / 3), left);
        budget += n;
        for (int32_t t = 0; t < n; ++t) {
            const uint32_t i = static_cast<uint32_t>(t) * 3;
            if (collector.offer(SliceTriangle{{corner(i), corner(i + 1), corner(i + 2)}}))
                return true;
        }
        return collector.full();
    }
    const int32_t index_format = mesh.index_format;
    const uint32_t triangle_stride = mesh.triangle_stride;
    KVL_CHECK(index_format == NX_FORMAT_SHORT || index_format == NX_FORMAT_INT);
    KVL_CHECK(index_format != NX_FORMAT_INT || triangle_stride == 4*3);
    KVL_CHECK(index_format != NX_FORMAT_SHORT || triangle_stride == 2*3);
    const int32_t n = std::min(static_cast<int32_t>(std::min<uint32_t>(mesh.triangle_count, 0x7FFFFFFFu)), left);
    budget += n;
    const auto* index_bytes = static_cast<const unsigned char*>(mesh.triangle_base);
    for (int32_t t = 0; t < n; ++t) {
        const unsigned char* at = index_bytes + static_cast<size_t>(t) * triangle_stride;
        uint32_t index[3];
        for (int k = 0; k < 3; ++k) {
            if (index_format == NX_FORMAT_SHORT) {
                uint16_t i16;
                std::memcpy(&i16, at + 2 * k, 2);
                index[k] = i16;
            } else {
                std::memcpy(&index[k], at + 4 * k, 4);
            }
        }
        // Damaged cooked data: the triangle goes, the rest stays.
        if (index[0] >= mesh.vertex_count || index[1] >= mesh.vertex_count || index[2] >= mesh.vertex_count)
            continue;
        if (collector.offer(SliceTriangle{{corner(index[0]), corner(index[1]), corner(index[2])}}))
            return true;
    }
    return collector.full();
}

void collect_body_triangles(const std::vector<BoxQueryBody>& bodies, SliceCollector& collector) {
    int32_t budget = 0;
    for (const BoxQueryBody& body : bodies) {
        if ((body.flags & (1u << 3)) != 0 || body.kind == 1)
            continue;
        for (const BoxQueryShape& shape : body.shapes) {
            const kvl::Matrix4 matrix = shape.local_pose * body.pose;
            if (shape.type == NX_SHAPE_BOX)
                collect_box_triangles(shape.half_extents, matrix, collector, budget);
            else if (shape.type == NX_SHAPE_MESH)
                collect_mesh_triangles(shape.mesh, matrix, collector, budget);
            if (collector.full() || budget >= SLICE_REQUEST_BUDGET)
                return;
        }
    }
}

// ---------------------------------------------------------------- WorldSlicer

WorldSlice* WorldSlicer::get(const Vec4& box_min, const Vec4& box_max, bool plain) {
    if (_total_triangles > MAX_TOTAL_TRIANGLES) {
        _empty.add_reference();
        return &_empty;
    }
    float volume = (box_max.x - box_min.x) * (box_max.y - box_min.y) * (box_max.z - box_min.z);
    if (volume == 0.0f)
        volume = 1.0f;
    for (const std::unique_ptr<WorldSlice>& slice : _slices) {
        const Vec4& a = slice->request_min();
        const Vec4& b = slice->request_max();
        const float dx = std::min(b.x, box_max.x) - std::max(a.x, box_min.x);
        const float dy = std::min(b.y, box_max.y) - std::max(a.y, box_min.y);
        const float dz = std::min(b.z, box_max.z) - std::max(a.z, box_min.z);
        if (dx < 0.0f || dy < 0.0f || dz < 0.0f)
            continue;
        if (dx * dy * dz / volume > SHARE_FRACTION) {
            slice->add_reference();
            return slice.get();
        }
    }
    SliceCollector collector(box_min, box_max, plain);
    if (_scene) {
        _bodies.clear();
        intersect_box(*_scene, kvl::Vector3(box_min.x, box_min.y, box_min.z),
                      kvl::Vector3(box_max.x, box_max.y, box_max.z), _bodies);
        collect_body_triangles(_bodies, collector);
        _bodies.clear();
    }
    if (collector.triangles().empty()) {
        _empty.add_reference();
        return &_empty;
    }
    auto slice = std::make_unique<WorldSlice>(box_min, box_max, std::move(collector.triangles()));
    _total_triangles += slice->triangle_count();
    _slices.push_back(std::move(slice));
    return _slices.back().get();
}

void WorldSlicer::update(float dt) {
    size_t kept = 0;
    for (size_t i = 0; i < _slices.size(); ++i) {
        WorldSlice& slice = *_slices[i];
        if (slice.refcount() == 0) {
            slice.age(dt);
            if (slice.idle_time() > EXPIRY_SECONDS) {
                _total_triangles -= slice.triangle_count();
                _slices[i].reset();
                continue;
            }
        }
        if (kept != i)
            _slices[kept] = std::move(_slices[i]);
        ++kept;
    }
    _slices.resize(kept);
}

void WorldSlicer::clear() {
    for (const std::unique_ptr<WorldSlice>& slice : _slices)
        KVL_CHECK_MSG(slice->refcount() == 0,
                      "Unable to clear WorldSlicer; there is still a slice left with references to it");
    _slices.clear();
    _total_triangles = 0;
}

} // namespace effects_tng
