#pragma once
// Process-wide record of the class binders of script-reference classes. Each
// binder builds its class table in one state; register_class records it and
// replays it in every interpreter that takes classes, and every later such
// interpreter replays the whole list when it starts.
#include "lua.h"

#include <cstdint>

namespace kvl {

class LuaInterpreter;

using ClassBinder = void (*)(lua_State* L);

inline constexpr uint32_t MAX_CLASS_BINDERS = 500;

// The next class index (1, 2, ...); each class takes one once, for the
// life of the process.
int32_t take_class_index();

// Pushes a new class table named name and returns its stack slot: it takes a
// class index when class_index is still 0, files the table under that index in
// the registry's class tables, sets it as the global name and adds it to
// "__classes" when that exists, and makes it its own "__index".
int new_class_table(lua_State* L, const char* name, int32_t& class_index);

// Runs every recorded binder on L in recording order, each on an empty stack.
void replay_class_binders(lua_State* L);
// The interpreter list changed: a new interpreter resets the replay cursor; a
// destroyed one hands it to its successor.
void reset_class_replay_cursor();
void class_replay_interpreter_gone(LuaInterpreter* gone, LuaInterpreter* next);

// How many binders are recorded.
uint32_t class_binder_count();

} // namespace kvl
