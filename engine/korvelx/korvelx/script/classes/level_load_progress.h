#pragma once
// The script global "level_load_progress": how far the linear files mounted for
// the current load have been read, in percent, or -1 without a linear-file
// manager. The loading environment registers it in its own state; it never
// waits for the manager's lock.
#include "lua.h"

namespace kvl {

int script_level_load_progress(lua_State* L);
// Sets the global "level_load_progress" of L.
void register_level_load_progress(lua_State* L);

} // namespace kvl
