#pragma once
// Publishing the main database to a program's scripts.
#include "lua.h"

namespace kvl {

// Sets the global "Database" of L to the main database, or to nil while there is none.
void set_database_global(lua_State* L);

} // namespace kvl
