#pragma once
// What every visualizer shares: the arguments of reserving an atom
// instance's render ranges in its effect set's back ends (before the frame's
// buffers are sized) and of writing into them (on a worker thread, after).
// A visualizer keeps its groups per effect set and uses the one of set_index;
// it must consume, in order, exactly the ranges it reserved.
#include "particlesystem/particles.h"

#include <cstdint>
#include <vector>

namespace effects_tng {

class LightPool;

struct ReserveArgs {
    // The atom instance's particle capacity.
    int32_t particle_count = 0;
    std::vector<int32_t>* billboard_ranges = nullptr;
    std::vector<int32_t>* light_ranges = nullptr;
    std::vector<int32_t>* model_ranges = nullptr;
    int32_t set_index = 0;
    LightPool* light_pool = nullptr;
};

struct VisualizerArgs {
    ParticleBlock* block = nullptr;
    // Seconds since the atom started (age − start time).
    float local_time = 0.0f;
    // Into the mold's visualizer channel indices, taken in declaration order.
    const uint32_t** cursor = nullptr;
    // Into the render item's reserved ranges, taken in reservation order.
    const int32_t** billboard_range = nullptr;
    const int32_t** light_range = nullptr;
    const int32_t** model_range = nullptr;
    int32_t set_index = 0;
    LightPool* light_pool = nullptr;
};

} // namespace effects_tng
