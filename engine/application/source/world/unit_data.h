#pragma once
// One unit type as its file describes it: what a unit of that type is made
// from and how the network treats it.
#include "physics/movers/mover_data.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <memory>
#include <vector>

// A script extension of the unit: a global Lua table that makes its object.
struct UnitExtensionData {
    kvl::idstring name;
    kvl::idstring class_name;
};

// What the network does with units of a type ("sync" of the "network" node).
enum UnitNetworkSync : int32_t {
    UNIT_SYNC_NONE = 0,
    UNIT_SYNC_SPAWN = 1,
    UNIT_SYNC_BODIES = 2,
    UNIT_SYNC_CLIENT = 3,
    UNIT_SYNC_HUSK = 4,
    UNIT_SYNC_UNIT = 5,
    UNIT_SYNC_SAVE = 6,
};

class UnitData {
public:
    kvl::idstring name;
    // The object description its scene model is built from.
    kvl::idstring object;
    int32_t slot = 0;
    // Empty when the type has no animation state machine.
    kvl::idstring state_machine;
    std::vector<UnitExtensionData> extensions;
    // One per "mover" element, in document order.
    std::vector<std::unique_ptr<MoverData>> movers;

    int32_t network_sync = UNIT_SYNC_NONE;
    // The type that peers make for a unit of this type; empty for the same type.
    kvl::idstring remote_unit;
    bool sync_rotation = true;
    std::vector<kvl::idstring> sync_tables;
};
