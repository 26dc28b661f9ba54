#pragma once
// Loads the debugger tests' script fixtures under a chosen chunk name.
#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kvl::debugger_test {

inline std::string fixture_text(const std::string& name) {
    std::ifstream in(std::string(KVL_TEST_DATA_DIR) + "/../script/debugger/scripts/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the fixture as a chunk called chunk_name (such as "@other/b.lua").
inline void run_fixture(lua_State* L, const std::string& name, const std::string& chunk_name) {
    const std::string text = fixture_text(name);
    ASSERT_FALSE(text.empty()) << name;
    ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), chunk_name.c_str()), 0) << lua_tostring(L, -1);
    lua_call(L, 0, 0);
}

// Runs code unprotected, as engine code does.
inline void run_code(lua_State* L, const std::string& code) {
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=test"), 0) << lua_tostring(L, -1);
    lua_call(L, 0, 0);
}

} // namespace kvl::debugger_test
