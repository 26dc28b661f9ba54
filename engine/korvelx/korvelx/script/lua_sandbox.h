#pragma once
// The globals of an interpreter that opens the standard libraries: scripts
// reach files only through the engine's loader, and errors are not caught in
// scripts.
#include "lua.h"

namespace kvl {

// Opens the standard libraries, then removes "loadfile", "load", "pcall" and
// "xpcall", and sets "PRODUCTION" to a function that does nothing (production
// compiles drop its calls). "require" and "dofile" are cleared until the
// engine's script loader provides its own.
void open_sandboxed_libraries(lua_State* L);

} // namespace kvl
