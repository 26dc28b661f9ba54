#pragma once
// The rope's mesh: a tube of constant radius through object-space control
// points, each joint cut back on both sides and bridged by a band, with
// 16-bit indices. Pure functions, so the render side can run them under the
// rope's lock and tests can run them alone.
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <string>
#include <vector>

struct RopeMesh {
    std::vector<kvl::Vector3> positions;
    std::vector<kvl::Vector3> normals;
    std::vector<kvl::Vector3> tangents;
    std::vector<kvl::Vector3> binormals;
    std::vector<kvl::Vector2> uvs;
    std::vector<uint16_t> indices;

    void clear();
};

// The bounds of the points grown by the radius; state 6 once computed.
struct RopeBounds {
    kvl::Vector3 min;
    kvl::Vector3 max;
    float radius = 0.0f;
    int32_t state = 0;
};

// The most points whose mesh keeps every index below 65536 with that many sides.
size_t rope_points_that_fit(size_t points, int32_t sides);

// Builds the mesh into out (emptied first; fewer than 2 points leave it
// empty). A value that is not finite leaves out empty and answers the
// failed check's text; an empty text when the build succeeded. Points
// beyond those that fit 16-bit indices are left out: truncated is set.
std::string rope_build_mesh(const std::vector<kvl::Vector3>& points, int32_t sides, float radius,
                            float texture_period, RopeMesh& out, bool& truncated);

// Fewer than 2 points reset computed bounds to zeros with state 0 and
// leave uncomputed ones alone; answers whether the bounds changed.
bool rope_update_bounds(const std::vector<kvl::Vector3>& points, float radius, RopeBounds& bounds);

// Sides for a camera depth: the full subdivision up to the near LOD distance
// beyond the bounds, 3 from the far one on.
int32_t rope_sides_at(float camera_depth, float bounds_radius, float near_distance, float far_distance,
                      int32_t subdivision);

// World points into the object space of the world matrix's inverse, with
// the origin first or last, near-duplicates (closer than 0.00001) removed.
std::vector<kvl::Vector3> rope_object_points(const std::vector<kvl::Vector3>& world_points,
                                             const float inverse[4][4], bool origin_first);
