#pragma once
// Stock Lua 5.1 beside the engine's Lua: declared without any Lua header, so
// a benchmark can hold both.
#include <string>

// Compiles source as the chunk name into stock Lua 5.1 byte code; false when
// it does not compile.
bool stock_lua_compile(const std::string& name, const std::string& source, std::string& byte_code);
