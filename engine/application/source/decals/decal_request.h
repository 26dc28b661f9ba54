#pragma once
// One decal request, on its caller's stack: the best hit so far, the spacing
// answer settled once for the whole request, and three seeds drawn when the
// request is made, so that every type and surface it reaches projects the
// same variation (seed 0), unit spin (seed 1), size and rotation (seed 2).
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

struct DecalBestHit {
    float distance = 3.4028235e38f;
    kvl::idstring material;
};

struct DecalRequest {
    // Draws the seeds from the engine's shared random state.
    explicit DecalRequest(DecalBestHit& best_hit);
    DecalRequest(DecalBestHit& best_hit, uint32_t seed0, uint32_t seed1, uint32_t seed2)
        : best(&best_hit), seeds{seed0, seed1, seed2} {}

    DecalBestHit* best;
    bool settled = false;
    bool spacing_ok = true;
    uint32_t seeds[3];
};

namespace decal_math {

// One step of the shared generator from a seed, as a fraction of 2^32.
inline uint32_t step(uint32_t seed) { return seed * 1664525u + 1013904223u; }
// A vector perpendicular to k, built from its two largest components.
kvl::Vector3 perpendicular(const kvl::Vector3& k);
// The up vector a request uses: up made perpendicular to the direction, or,
// when too short, a random perpendicular (one draw of the shared state).
kvl::Vector3 repaired_up(const kvl::Vector3& direction, const kvl::Vector3& up);

} // namespace decal_math
