// Merging occluders: each pass walks the list in order and grows output quads
// from neighbouring coplanar inputs, keeping for every output the inputs it
// was made from so that no input is taken twice into one output.
#include "korvelx/drawing/occlusion_manager.h"

#include "korvelx/utility/log.h"

#include <algorithm>

namespace kvl {

namespace occlusion_merge {

using Sources = std::vector<size_t>;

bool holds(const Sources& sources, size_t index) {
    return std::find(sources.begin(), sources.end(), index) != sources.end();
}

// One pass over the inputs.
std::vector<Occluder> merge_pass(const std::vector<Occluder>& input, float threshold) {
    std::vector<Occluder> output;
    std::vector<Sources> sources;
    for (size_t h = 0; h < input.size(); ++h) {
        bool taken = false;
        for (size_t k = 0; k < output.size() && !taken; ++k) {
            if (OcclusionManager::can_merge(output[k], input[h], threshold) && !holds(sources[k], h)) {
                OcclusionManager::merge_into(output[k], input[h], threshold);
                sources[k].push_back(h);
                taken = true;
            }
        }
        bool covered = false;
        for (size_t j = 0; j < input.size() && !taken && !covered; ++j) {
            if (j == h || !OcclusionManager::can_merge(input[j], input[h], threshold))
                continue;
            covered = std::any_of(sources.begin(), sources.end(),
                                  [&](const Sources& s) { return holds(s, h) && holds(s, j); });
            if (!covered) {
                output.push_back(input[j]);
                OcclusionManager::merge_into(output.back(), input[h], threshold);
                sources.push_back({h, j});
                taken = true;
            }
        }
        if (!taken && !covered) {
            output.push_back(input[h]);
            sources.push_back({h});
        }
    }
    return output;
}

} // namespace occlusion_merge

void OcclusionManager::merge_occluders(int32_t steps) {
    log_inf << "Number of occluders before merge: " << _occluders.size() << std::endl;
    for (int32_t pass = 0; pass < steps; ++pass) {
        _occluders = occlusion_merge::merge_pass(_occluders, _merge_threshold);
        log_inf << "Number of occluders after merge (step: " << pass << "): " << _occluders.size() << std::endl;
    }
    schedule_render_state(FREEZE_OCCLUDERS);
}

bool OcclusionManager::can_merge(const Occluder& a, const Occluder& b, float threshold) {
    return occluder_edge_test(a, b, threshold);
}

void OcclusionManager::merge_into(Occluder& destination, const Occluder& source, float threshold) {
    merge_occluder_quads(destination, source, threshold);
}

} // namespace kvl
