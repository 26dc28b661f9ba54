#pragma once
// The engine's "print": each argument through the global "tostring", the
// texts separated by tabs, one line on the "INF" channel.
#include "lua.h"

int script_print(lua_State* L);
