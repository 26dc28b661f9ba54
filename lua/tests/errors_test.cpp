// Lua errors are C++ exceptions: protected calls catch them, an unprotected one reaches the
// panic function, and either way the state stays usable.

#include "lua_test_state.h"

#include <stdexcept>
#include <string>

namespace kvl::lua_test {
namespace {

int fail(lua_State* L) { return luaL_error(L, "failed with %d", 7); }

int throw_from_panic(lua_State* L) {
  throw std::runtime_error(lua_isstring(L, -1) ? lua_tostring(L, -1) : "no message");
}

TEST(Errors, ProtectedCallCatchesErrorOfCFunction) {
  TestState state;
  lua_State* L = state.get();
  lua_pushcfunction(L, fail);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(state.text_at(-1), "failed with 7");
  lua_settop(L, 0);

  lua_register(L, "fail", fail);
  EXPECT_EQ(state.run("local ok, message = pcall(fail) return tostring(ok) .. ' ' .. message"),
            "false failed with 7");
  EXPECT_EQ(state.run("return 1 + 1"), "2");
}

TEST(Errors, PanicThrowLeavesStateUsable) {
  TestState state;
  lua_State* L = state.get();
  lua_atpanic(L, throw_from_panic);
  for (int round = 0; round < 2; ++round) {
    lua_pushcfunction(L, fail);
    try {
      lua_call(L, 0, 0);
      ADD_FAILURE() << "lua_call returned";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "failed with 7");
    }
    EXPECT_EQ(lua_status(L), 0);
    lua_settop(L, 0);
    EXPECT_EQ(state.run("local co = coroutine.create(function() return 5 end) "
                        "return select(2, coroutine.resume(co))"),
              "5");
  }
}

// A C function may push LUA_MINSTACK values without asking for stack space.
int push_minstack(lua_State* L) {
  for (int i = 0; i < LUA_MINSTACK; ++i) {
    lua_pushinteger(L, i);
  }
  return LUA_MINSTACK;
}

TEST(Errors, CFunctionsGetThirtyTwoSlots) {
  TestState state;
  lua_State* L = state.get();
  EXPECT_EQ(LUA_MINSTACK, 32);
  lua_pushcfunction(L, push_minstack);
  lua_call(L, 0, LUA_MULTRET);
  ASSERT_EQ(lua_gettop(L), 32);
  EXPECT_EQ(lua_tointeger(L, 32), 31);
}

}  // namespace
}  // namespace kvl::lua_test
