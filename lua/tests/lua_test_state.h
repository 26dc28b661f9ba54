#pragma once
// A fresh Lua state for one test, with helpers to run chunks and read results.

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kvl::lua_test {

struct StateCloser {
  void operator()(lua_State* state) const { lua_close(state); }
};

class TestState {
 public:
  TestState() : _state(luaL_newstate()) {
    luaL_openlibs(_state.get());
  }

  lua_State* get() const { return _state.get(); }

  // Runs a chunk in protected mode; returns its first result as text ("nil",
  // "true", a number's text) or "error: " and the message.
  std::string run(const std::string& code) const {
    lua_State* L = get();
    lua_settop(L, 0);
    int status = luaL_loadbuffer(L, code.data(), code.size(), "=chunk");
    if (status == 0) {
      status = lua_pcall(L, 0, 1, 0);
    }
    std::string result = status != 0 ? "error: " + text_at(-1) : text_at(-1);
    lua_settop(L, 0);
    return result;
  }

  std::string text_at(int index) const {
    lua_State* L = get();
    switch (lua_type(L, index)) {
      case LUA_TNIL: return "nil";
      case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
      case LUA_TNUMBER:
      case LUA_TSTRING: return lua_tostring(L, index);
      default: return lua_typename(L, lua_type(L, index));
    }
  }

 private:
  std::unique_ptr<lua_State, StateCloser> _state;
};

}  // namespace kvl::lua_test
