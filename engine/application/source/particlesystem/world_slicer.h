#pragma once
// World slices: small static copies of the world's triangles around an atom,
// in a kd-tree, so that particles collide with the world without asking the
// physics engine per particle. The slicer of an effect set builds them from
// the boxes and triangle meshes of the bodies in a requested box, lets nearby
// requests share one, and deletes those nobody has held for five seconds.
//
// Centimetres throughout; physics geometry (metres) is scaled by 100 as it is
// read. Slices are got and released only on the thread that updates the set,
// before or after its simulation, never during it: their counts take no lock.
// find_hit only reads a built slice, from any number of threads.
#include "particlesystem/simulator_states.h"
#include "physics/queries/box_bodies.h"

#include <cstdint>
#include <memory>
#include <vector>

class PhysicsScene;

namespace effects_tng {

struct alignas(16) SliceTriangle {
    Vec4 corner[3];
};

class KdTreeNode {
public:
    KdTreeNode() = default;
    KdTreeNode(const KdTreeNode&) = delete;
    KdTreeNode& operator=(const KdTreeNode&) = delete;

    // Only leaves keep triangles once built.
    std::vector<SliceTriangle> triangles;
    // 0 x, 1 y, 2 z; inner nodes only.
    int32_t axis = 0;
    // In all four lanes.
    Vec4 split;
    // Left: a corner below split; right: a corner at or above it. Both or
    // neither.
    std::unique_ptr<KdTreeNode> left;
    std::unique_ptr<KdTreeNode> right;

    bool leaf() const { return !left; }
};

constexpr int32_t KD_TREE_MAX_DEPTH = 8;

class WorldSlice : public KdTreeNode {
public:
    // The empty slice: no triangles, inverted bounds.
    WorldSlice();
    // A slice of the request box with one reference, its tree built from
    // the triangles (there must be some).
    WorldSlice(const Vec4& request_min, const Vec4& request_max, std::vector<SliceTriangle> triangles);

    void add_reference() { ++_refcount; }
    // True when the last reference went.
    bool release();
    int32_t refcount() const { return _refcount; }
    // Unreferenced seconds; only unreferenced slices age.
    void age(float dt);
    float idle_time() const { return _idle_time; }
    uint32_t triangle_count() const { return _triangle_count; }
    const Vec4& bounds_min() const { return _bounds_min; }
    const Vec4& bounds_max() const { return _bounds_max; }
    const Vec4& request_min() const { return _request_min; }
    const Vec4& request_max() const { return _request_max; }

    // Whether a sphere of the radius moving from position by motion (its
    // sweep inside the box) hits a triangle; then the time along motion (0
    // to 1, negative while it starts on the plane) and the triangle's unit
    // normal. The first hit of the tree walk, not the earliest.
    bool find_hit(const Vec4& box_min, const Vec4& box_max, const Vec4& position, float radius, const Vec4& motion,
                  float& time, Vec4& normal) const;

private:
    Vec4 _bounds_min;
    Vec4 _bounds_max;
    int32_t _refcount = 0;
    float _idle_time = 0.0f;
    uint32_t _triangle_count = 0;
    Vec4 _request_min;
    Vec4 _request_max;
};

// Splits the node in the box at the depth and below: empty-space cuts first,
// then the best median cut. Raises for a root without triangles.
void build_kd_tree(KdTreeNode& root, const Vec4& box_min, const Vec4& box_max);

// The sphere test of one triangle, as find_hit makes it.
bool sphere_hits_triangle(const SliceTriangle& triangle, const Vec4& position, float radius, const Vec4& motion,
                          float& time, Vec4& normal);

// Gathers the triangles for one request: of area 0.01 or more, whose bounds
// meet the box, and for the facing kind only those whose front faces the
// box centre. Says stop at 100.
class SliceCollector {
public:
    static constexpr size_t MAX_TRIANGLES = 100;
    SliceCollector(const Vec4& box_min, const Vec4& box_max, bool plain);
    // True when the collector is full.
    bool offer(const SliceTriangle& triangle);
    bool full() const { return _triangles.size() >= MAX_TRIANGLES; }
    std::vector<SliceTriangle>& triangles() { return _triangles; }

private:
    Vec4 _min;
    Vec4 _max;
    Vec4 _facing;
    bool _plain;
    std::vector<SliceTriangle> _triangles;
};

// Budget of mesh triangles a request inspects; a box counts 8.
constexpr int32_t SLICE_REQUEST_BUDGET = 2000;

// The twelve outward-wound triangles of a box of half extents (metres).
// Adds 8 to the budget. Answers whether the collector is full.
bool collect_box_triangles(const kvl::Vector3& half_extents, const kvl::Matrix4& shape_matrix,
                           SliceCollector& collector, int32_t& budget);
// A mesh's first triangles within the budget, in order; a triangle with an
// index at or past the vertex count is damaged data and skipped. Raises for
// missing vertices, an index format other than 16 or 32 bits, or a stride
// that does not fit the format. Answers whether the collector is full.
bool collect_mesh_triangles(const BoxQueryMesh& mesh, const kvl::Matrix4& shape_matrix, SliceCollector& collector,
                            int32_t& budget);
// The bodies' boxes and meshes: bodies whose flags have bit 3 (no
// collision) and dynamic ones are skipped; stops when the collector is full
// or the budget spent.
void collect_body_triangles(const std::vector<BoxQueryBody>& bodies, SliceCollector& collector);

class WorldSlicer {
public:
    static constexpr uint32_t MAX_TOTAL_TRIANGLES = 1000;
    static constexpr float SHARE_FRACTION = 0.7f;
    static constexpr float EXPIRY_SECONDS = 5.0f;

    WorldSlicer() = default;
    WorldSlicer(const WorldSlicer&) = delete;
    WorldSlicer& operator=(const WorldSlicer&) = delete;
    ~WorldSlicer() = default;

    // Where triangles come from; none gives only the empty slice. The
    // scene must outlive its use here.
    void set_physics_scene(const PhysicsScene* scene) { _scene = scene; }
    const PhysicsScene* physics_scene() const { return _scene; }

    // A slice for the box with a reference for the caller: a shared one, a
    // new one, or the empty slice.
    WorldSlice* get(const Vec4& box_min, const Vec4& box_max, bool plain);
    // Ages the unreferenced slices; those idle beyond five seconds go.
    void update(float dt);
    // Every slice goes; none may be referenced.
    void clear();

    WorldSlice& empty_slice() { return _empty; }
    const WorldSlice& empty_slice() const { return _empty; }
    const std::vector<std::unique_ptr<WorldSlice>>& slices() const { return _slices; }
    uint32_t total_triangles() const { return _total_triangles; }

private:
    const PhysicsScene* _scene = nullptr;
    std::vector<std::unique_ptr<WorldSlice>> _slices;
    WorldSlice _empty;
    uint32_t _total_triangles = 0;
    std::vector<BoxQueryBody> _bodies;
};

} // namespace effects_tng
