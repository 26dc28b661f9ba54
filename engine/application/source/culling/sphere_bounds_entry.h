#pragma once
// SphereBoundsEntry: one object taking part in a light assignment, the box
// around its bounding sphere (maximum, then minimum), its light list and the
// lights found for it.
#include "utility/box_pruner.h"

#include <vector>

namespace culling_manager {
class LightList;
}

namespace kvl {

class Light;

struct SphereBoundsEntry {
    static constexpr size_t RESERVED_LIGHTS = 100;

    // An empty entry: a box turned inside out.
    SphereBoundsEntry() : box{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}} { lights.reserve(RESERVED_LIGHTS); }
    SphereBoundsEntry(const PruningBox& box, culling_manager::LightList* list) : box(box), light_list(list) {
        lights.reserve(RESERVED_LIGHTS);
    }

    PruningBox box;
    culling_manager::LightList* light_list = nullptr;
    std::vector<Light*> lights;
};

} // namespace kvl
