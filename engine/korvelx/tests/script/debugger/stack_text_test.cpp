// The text forms of the script stack.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/debugger/lua_debugger.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::string g_trace;
std::string g_location;

int probe(lua_State* L) {
    const kvl::LuaDebugger debugger(L);
    g_trace = debugger.stack_trace(0);
    g_location = debugger.location(1);
    return 0;
}

class StackText : public ::testing::Test {
protected:
    kvl::LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(StackText, CFunctionFramesAndNamedLuaFrames) {
    // Only a C function on the stack, unnamed.
    lua_pushcfunction(L, probe);
    lua_call(L, 0, 0);
    EXPECT_EQ(g_trace, "=[C]\n");

    lua_register(L, "probe", probe);
    const std::string code = "local x = 1\nfunction f()\n  probe()\nend\nf()\n";
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "data/lib/util.lua"), 0);
    lua_call(L, 0, 0);
    EXPECT_EQ(g_trace, "probe() =[C]\nf() data/lib/util.lua:3\ndata/lib/util.lua:5\n");
    EXPECT_EQ(g_location, "f() data/lib/util.lua:3");

    const kvl::LuaDebugger outside(L);
    EXPECT_EQ(outside.location(0), "");
    EXPECT_EQ(outside.stack_trace(0), "");
    EXPECT_EQ(outside.source_excerpt(0, 1, 1), "");
}

TEST_F(StackText, NormalizeSourceName) {
    const struct {
        const char* source;
        bool base_name;
        const char* expected;
    } cases[] = {
        {"@scripts/a/b.lua", false, "scripts/a/b.lua"},
        {"@scripts/a/b.lua", true, "b.lua"},
        {"scripts\\a/b.lua", true, "b.lua"},
        {"scripts/a\\b.lua", true, "b.lua"},
        {"@@x.lua", false, "@x.lua"},
        {"b.lua", true, "b.lua"},
        {"", true, ""},
        {"dir/", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::normalize_source_name(c.source, c.base_name), c.expected) << c.source;
}

// Debuggers come and go on two threads at once: the list is locked.
TEST_F(StackText, DebuggersOnTwoThreads) {
    kvl::LuaInterpreter other{0, false, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    const kvl::LuaDebugger main_debugger(L);
    auto churn = [](lua_State* state) {
        for (int i = 0; i < 2000; ++i) {
            const kvl::LuaDebugger debugger(state);
            if (kvl::LuaDebugger::find(state) == nullptr)
                ADD_FAILURE() << "own debugger not listed";
        }
    };
    std::thread a(churn, L);
    std::thread b(churn, other.state());
    a.join();
    b.join();
    EXPECT_EQ(kvl::LuaDebugger::find(L), &main_debugger);
    EXPECT_EQ(kvl::LuaDebugger::find(other.state()), nullptr);
}

} // namespace
