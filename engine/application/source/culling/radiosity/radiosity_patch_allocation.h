#pragma once
// The lightmap-space placement of one triangle for patch allocation.
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>

// The triangle as drawn: lightmap-space positions (x, y, 0), world
// positions, world normals.
struct PatchTriangle {
    std::array<kvl::Vector3, 3> lightmap{};
    std::array<kvl::Vector3, 3> world{};
    std::array<kvl::Vector3, 3> normal{};
};

// Fills the triangle's lightmap positions from its corners' uvs for the pass
// on a width x height image; false when the pass does not draw it: passes
// 1 to 3 draw only triangles narrower than the pass in texels, stretched
// about their centroid, and only where no corner lands on a covered texel.
bool compute_patch_triangle(PatchTriangle& triangle, const std::array<kvl::Vector2, 3>& uv, float width,
                            float height, uint32_t pass, const RawImage& coverage);

// Whether the coverage texel under lightmap point (s, t) is set.
bool is_texel_covered(const RawImage& coverage, float s, float t);
