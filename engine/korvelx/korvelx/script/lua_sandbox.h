#pragma once
// The globals of an interpreter that opens the standard libraries: scripts
// reach files only through the engine's loader, and errors are not caught in
// scripts.
#include "lua.h"

namespace kvl {

// Opens the standard libraries, then removes "loadfile", "load", "pcall" and
// "xpcall", sets "PRODUCTION" to a function that does nothing (production
// compiles drop its calls), and makes "require" and "dofile" the engine's
// loaders, which read through the virtual file system.
void open_sandboxed_libraries(lua_State* L);

} // namespace kvl
