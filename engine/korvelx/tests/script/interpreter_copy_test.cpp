// Copying values between interpreters, as a program reset carries "Global".
#include "korvelx/script/interpreter.h"
#include "script_test_support.h"

#include <algorithm>

namespace {

using kvl::LuaInterpreter;
using kvl::script_test::eval;
using kvl::script_test::run;

class InterpreterCopy : public ::testing::Test {
protected:
    // Moves the global "Global" of the source into the target's global "Global".
    void transfer_global() {
        lua_getfield(source.state(), LUA_GLOBALSINDEX, "Global");
        source.transfer(target, true);
        lua_pop(source.state(), 1);
        lua_setfield(target.state(), LUA_GLOBALSINDEX, "Global");
    }

    LuaInterpreter source{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    LuaInterpreter target{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
};

TEST_F(InterpreterCopy, PlainValuesKeepTheirValue) {
    run(source.state(), "Global = { n = 1.5, s = 'a\\0b', yes = true, no = false, [7] = 'seven',"
                        " nested = { deeper = { 'x' } }, f = function() end, [print] = 1 }");
    transfer_global();
    lua_State* T = target.state();
    EXPECT_EQ(eval(T, "Global.n"), "1.5");
    EXPECT_EQ(eval(T, "Global.s == 'a\\0b'"), "true");
    EXPECT_EQ(eval(T, "Global.yes"), "true");
    EXPECT_EQ(eval(T, "Global.no"), "false");
    EXPECT_EQ(eval(T, "Global[7]"), "seven");
    EXPECT_EQ(eval(T, "Global.nested.deeper[1]"), "x");
    // Functions do not cross; a pair whose key does not cross is dropped.
    EXPECT_EQ(eval(T, "Global.f"), "nil");
    EXPECT_EQ(eval(T, "(function() local n = 0 for _ in pairs(Global) do n = n + 1 end return n end)()"), "6");
    EXPECT_EQ(lua_gettop(source.state()), 0);
}

TEST_F(InterpreterCopy, SharedAndSelfContainingTablesAreCopiedOnce) {
    run(source.state(), "local shared = { 1 } Global = { a = shared, b = shared } Global.self = Global"
                        " Global[shared] = 'table key'");
    transfer_global();
    lua_State* T = target.state();
    EXPECT_EQ(eval(T, "Global.self == Global"), "true");
    EXPECT_EQ(eval(T, "Global.a == Global.b"), "true");
    EXPECT_EQ(eval(T, "Global[Global.a]"), "table key");
}

TEST_F(InterpreterCopy, TransferLeavesNoReferencesBehind) {
    lua_State* T = target.state();
    lua_pushboolean(T, 1);
    const int before = luaL_ref(T, LUA_REGISTRYINDEX);
    luaL_unref(T, LUA_REGISTRYINDEX, before);

    run(source.state(), "Global = { { {} }, {} }");
    transfer_global();
    // The copy took one reference per table (four) and freed them all: five
    // new references reuse the freed slots and go no higher.
    int highest = 0;
    for (int i = 0; i < 5; ++i) {
        lua_pushboolean(T, 1);
        highest = std::max(highest, luaL_ref(T, LUA_REGISTRYINDEX));
    }
    EXPECT_EQ(highest, before + 4);
}

} // namespace
