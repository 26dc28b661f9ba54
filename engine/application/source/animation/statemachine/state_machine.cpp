#include "animation/statemachine/state_machine.h"

#include "animation/statemachine/state_kinds.h"

#include "korvelx/utility/log.h"

#include "lua.h"

#include <algorithm>
#include <cstring>

namespace state_machine_detail {

// range(x, low, high, fade): 1 inside [low, high], fading to 0 over fade
// outside it; a fade of 0 makes a hard edge.
void op_range(kvl::ExpressionStack& stack) {
    const float fade = kvl::pop_operand(stack).x;
    const float high = kvl::pop_operand(stack).x;
    const float low = kvl::pop_operand(stack).x;
    const float x = kvl::pop_operand(stack).x;
    float r;
    if (fade == 0.0f)
        r = low <= x && x <= high ? 1.0f : 0.0f;
    else if (x < low)
        r = std::max(0.0f, 1.0f - (low - x) / fade);
    else if (x < high)
        r = 1.0f;
    else
        r = std::max(0.0f, 1.0f - (x - high) / fade);
    kvl::push_scalar(stack, r);
}

bool options_name_single_state(lua_State* L, int index) {
    if (L == nullptr || index > lua_gettop(L) || !lua_istable(L, index))
        return false;
    lua_getfield(L, index, "type");
    const char* type = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    const bool single = type && (std::strcmp(type, "once") == 0 || std::strcmp(type, "loop") == 0);
    lua_pop(L, 1);
    return single;
}

} // namespace state_machine_detail

namespace animation {

StateMachine::StateMachine() {
    // A named function of the built-ins' kind ("clamp" and the like).
    _environment.add_function("range", state_machine_detail::op_range, 17, false);
    _environment.add_variable("speed", kvl::Vector3(1.0f, 1.0f, 1.0f));
}

StateMachine::~StateMachine() {
    _states.clear();
    _displaced_states.clear();
    _template_states.clear();
}

State* StateMachine::find_state(kvl::idstring name) const {
    const auto found = _states.find(name);
    return found == _states.end() ? nullptr : found->second.get();
}

int32_t StateMachine::segment_index(kvl::idstring name) const {
    for (size_t i = 0; i < _segments.size(); ++i)
        if (_segments[i] == name)
            return static_cast<int32_t>(i);
    kvl::log_err << "[StateMachine] State machine " << _name << " has no segment named " << name << "." << std::endl;
    return -1;
}

void StateMachine::file_state(std::unique_ptr<State> state) {
    std::unique_ptr<State>& slot = _states[state->name()];
    if (slot)
        _displaced_states.push_back(std::move(slot));
    slot = std::move(state);
}

State* StateMachine::add_script_state(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index) {
    std::unique_ptr<State> state;
    if (state_machine_detail::options_name_single_state(L, index))
        state = std::make_unique<SingleState>(this);
    else
        state = std::make_unique<TimeBlendState>(this);
    state->init_raw(instance, name, L, index);
    State* made = state.get();
    file_state(std::move(state));
    _names.push_back(name);
    return made;
}

} // namespace animation
