#pragma once
// What one key does when it fires: copied by value into the unit's queue and
// carried out after the unit's animation pass.
#include "world/slot_mask.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace animation {

struct TriggerAction {
    kvl::idstring name;
    kvl::idstring object;
    kvl::idstring callback;
    kvl::idstring decal;
    kvl::idstring physic_effect;
    kvl::idstring sound;
    kvl::idstring source;
    kvl::idstring parameter;
    kvl::idstring class_name;
    float value = 0.0f;
    kvl::idstring force_modifier;
    kvl::idstring forbid_modifier;
    kvl::idstring allow_modifier;
    kvl::idstring set_global;
    kvl::idstring set_global_soft;
    float rate = 0.0f;
    kvl::idstring for_state;
    std::vector<kvl::idstring> unblock_group;
    kvl::idstring clear_unblocks_for;
    uint8_t test = 0;
    SlotMask slot_mask = SlotMask::all();
    kvl::idstring set_extension;
    kvl::idstring extension_key;
    std::string extension_value;
    std::vector<kvl::Variant> params;
};

} // namespace animation
