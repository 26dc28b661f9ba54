#pragma once
// What ray and overlap queries accept: slots, ray types, ignore lists and
// targets. The filter is itself the query's slot mask, so a query copies
// into scripts as a SlotMask value.
#include "world/slot_mask.h"

#include <cstdint>
#include <vector>

class Unit;
namespace ps3_name_collision {
class Body;
}

class QueryFilter : public SlotMask {
public:
    QueryFilter() : SlotMask(SlotMask::all()) {}

    // False for a null body, one without actor or one that ignores rays.
    bool accepts(const ps3_name_collision::Body* body) const;

    SlotMask& slot_mask() { return *this; }
    const SlotMask& slot_mask() const { return *this; }

    uint32_t _ray_types = 1;
    uint32_t _excluded_ray_types = 0;
    ps3_name_collision::Body* _target_body = nullptr;
    Unit* _target_unit = nullptr;
    std::vector<ps3_name_collision::Body*> _ignore_bodies;
    std::vector<Unit*> _ignore_units;
};
