#pragma once
// The global table "utf8": character-level text functions for scripts, which
// hold UTF-8 text in byte strings. All but "truncate_max_bytes" decode the
// text into 16-bit units (a code point above 0xFFFF keeps its low 16 bits),
// work on the units and encode a text result back into UTF-8.
#include "lua.h"

namespace kvl::script {

// Creates the global table "utf8" in L. The stack is left as it was.
void register_utf8_library(lua_State* L);

} // namespace kvl::script
