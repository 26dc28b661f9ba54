#pragma once
// The light boxes of a culling manager: the box of every light that can reach
// something, its position plus and minus its far range on each axis.
#include "utility/box_pruner.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Light;
}

namespace culling_manager {

struct LightBox {
    kvl::Light* light = nullptr;
    PruningBox box; // maximum, then minimum
};

struct LightBoxState {
    // Rebuilt every frame from the dynamic light set.
    std::vector<LightBox> dynamic_boxes;
    // Rebuilt when the static light set's version moves.
    std::vector<LightBox> static_boxes;
    // The static set's version at the last rebuild.
    int32_t static_stamp = 0;
};

} // namespace culling_manager
