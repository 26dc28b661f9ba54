#pragma once
// How a slot of the unit manager limits its units: by count, by age or both.
#include <cstdint>

enum class SlotPolicyKind : int32_t {
    // Keeps every unit.
    INFINITE = 0,
    // Past high units, deletes the oldest down to high.
    LIMITED = 1,
    // Past high units, deletes the oldest down to low.
    DUAL_LIMITED = 2,
    // Deletes a unit seconds of world time after its spawn.
    TIMED = 3,
    // Limited and timed.
    TIMED_LIMITED = 4,
};

struct SlotPolicy {
    SlotPolicyKind kind = SlotPolicyKind::INFINITE;
    int32_t low = 0;
    int32_t high = 0;
    float seconds = 0.0f;

    bool limits_count() const {
        return kind == SlotPolicyKind::LIMITED || kind == SlotPolicyKind::DUAL_LIMITED ||
               kind == SlotPolicyKind::TIMED_LIMITED;
    }
    bool limits_age() const { return kind == SlotPolicyKind::TIMED || kind == SlotPolicyKind::TIMED_LIMITED; }
    bool keeps_pool() const { return kind != SlotPolicyKind::INFINITE; }
};
