#pragma once
// What the kinds of state share as they play animations: fetching one from
// the unit's animation set, the time to an animation's next beat, and the
// state's parameters written into the shared expression environment.
#include "korvelx/collections/idstring.h"

#include <string>
#include <vector>

struct lua_State;

namespace kvl {
class Expression;
}

namespace animation {

class Animation;
class AnimationBase;
class StateInstance;
class StateMachineInstance;

// A counted reference to the named animation; a missing one fails the check
// whose condition text is given, its message ending with the name and tail.
Animation* required_animation(StateMachineInstance& machine, kvl::idstring name, const char* condition,
                              const char* tail = " not found!");

// Seconds until the animation's next beat of that name at the instance's
// phase, speed and length; a looping state finds one passed in this cycle
// in the next. Not found: false, with the first such beat's time or FLT_MAX
// when the animation has none.
bool next_beat_time(const AnimationBase* animation, const StateInstance& instance, kvl::idstring beat, bool loop,
                    float& time);

// The environment is shared by every unit of the machine: a state writes
// its own values right before it evaluates.
void apply_parameters(const StateInstance& instance, kvl::Expression& environment);

// The text of a field of the options table at index, or null (also when
// there is no table).
const char* option_text(lua_State* L, int index, const char* key, std::string& out);

// Appends the names as strings to the script table at table.
void append_names(lua_State* L, int table, const std::vector<kvl::idstring>& names);

} // namespace animation
