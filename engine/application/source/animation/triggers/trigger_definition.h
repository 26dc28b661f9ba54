#pragma once
// One "key" element: when it fires (its kind and, for the timed kinds, its
// time, interval or animation trigger), whether only the strongest
// animation of a mix fires it, and its action.
#include "animation/statemachine/state_parse_context.h"
#include "animation/triggers/trigger_action.h"

#include <cstdint>
#include <string>

namespace kvl {
class Node;
}

namespace animation {

class AnimationTriggerAccessor;
class Trigger;

class TriggerDefinition {
public:
    enum Kind : int32_t {
        ENTER = 0,
        EXIT = 1,
        LOOP = 2,
        TIME = 3,
        INTERVAL = 4,
        ENTER_STRONGEST = 5,
        EXIT_STRONGEST = 6,
        FULL_BLEND = 7,
        TRIGGER = 8,
    };
    enum Mix : int32_t { ALWAYS = 0, STRONGEST = 1 };

    // The context gives the time scale and constants of "at", "value" and
    // "rate".
    void load(const kvl::Node& node, const StateParseContext& context);

    // Whether the caller's strongest flag lets this key fire.
    bool passes(bool strongest) const { return _mix == ALWAYS || strongest; }
    // Fires target for each time of a timed key inside [from, to); the
    // times are already in the key's unit.
    void fire_window(float from, float to, Trigger* target, bool strongest,
                     const AnimationTriggerAccessor* accessor) const;

    std::string _name;
    int32_t _at_kind = ENTER;
    kvl::idstring _trigger;
    float _time = 0.0f;
    float _interval = 0.0f;
    int32_t _mix = STRONGEST;
    TriggerAction _action;
};

} // namespace animation
