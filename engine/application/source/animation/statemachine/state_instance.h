#pragma once
// The run-time record of the state playing in one segment of one unit's
// state machine instance: which exit it chose, how far it has played, at
// what speed, whether a switch is due, and the kind's own part that holds
// what the state started on the blender. A segment reuses its record for
// every state it plays; enter resets it.
#include "animation/statemachine/state.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace animation {

class StateMachineInstance;

// The kinds' parts derive from this; the record deletes its part.
class CustomStateInstance {
public:
    CustomStateInstance() = default;
    CustomStateInstance(const CustomStateInstance&) = delete;
    CustomStateInstance& operator=(const CustomStateInstance&) = delete;
    virtual ~CustomStateInstance() = default;
};

// The previous state of an instance's first request: never a real state,
// and nothing blends in from it.
const State* entry_marker();

class StateInstance {
public:
    explicit StateInstance(StateMachineInstance* machine) : _machine(machine) {}
    StateInstance(StateInstance&&) = default;
    StateInstance& operator=(StateInstance&&) = default;
    virtual ~StateInstance() = default;

    // Every member back to its construction value; the part is deleted.
    void reset() { *this = StateInstance(_machine); }
    bool wants_transition() const { return _switch_due || _exit_reached; }

    template <class Part>
    Part& custom() const {
        return static_cast<Part&>(*_custom);
    }

    StateMachineInstance* _machine;
    State* _exit_state = nullptr;
    float _phase = 0.0f;
    float _time = 0.0f;
    float _trigger_phase = 0.0f;
    float _length = FLT_MAX;
    float _speed = 1.0f;
    float _speed_scale = 1.0f;
    uint8_t _speed_fixed = 0;
    State* _next_state = nullptr;
    float _switch_time = 0.0f;
    float _switch_start = 0.0f;
    uint8_t _switch_due = 0;
    uint8_t _exit_reached = 0;
    uint8_t _end_reached = 0;
    std::vector<StateParam> _parameters;
    std::unique_ptr<CustomStateInstance> _custom;
    uint8_t _muted = 0;
    int32_t _enter_frame = 0;
};

} // namespace animation
