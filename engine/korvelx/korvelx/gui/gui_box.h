#pragma once
// The box the gui keeps for objects and merged atoms: a maximum and a minimum
// corner. The empty box has max (-1, -1, -1) and min (1, 1, 1), that is
// min above max, so the first point added sets both corners.
#include "korvelx/utility/maths/vector3.h"

#include <algorithm>

namespace kvl_gui {

struct GuiBox {
    kvl::Vector3 max{-1.0f, -1.0f, -1.0f};
    kvl::Vector3 min{1.0f, 1.0f, 1.0f};

    bool empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    void add(const kvl::Vector3& p) {
        if (empty()) {
            max = min = p;
            return;
        }
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    }

    void add(const GuiBox& other) {
        if (other.empty())
            return;
        add(other.max);
        add(other.min);
    }
};

} // namespace kvl_gui
