// The frame's calls into the program's script: script errors arrive with
// their source lines and script stack, and the caller's stack stays whole.
#include "application/script_calls.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class ScriptCalls : public ::testing::Test {
protected:
    ScriptCalls() {
        kvl::script::State(L).run_string("local function step(delta)\n"
                                         "  if delta > 0.25 then error('step too long') end\n"
                                         "end\n"
                                         "function update(time, delta)\n"
                                         "  step(delta)\n"
                                         "end\n"
                                         "function render() calls = (calls or 0) + 1 end\n");
        lua_settop(L, 0);
        lua_pushinteger(L, 11);
        lua_pushstring(L, "engine");
    }

    // The error text of the call, empty when it passed; the two values
    // pushed before it are still there either way.
    std::string error_of(const std::function<void()>& call) {
        std::string text;
        try {
            call();
        } catch (const kvl::LuaRuntimeError& error) {
            text = error.what();
        }
        EXPECT_EQ(lua_gettop(L), 2);
        EXPECT_EQ(lua_tointeger(L, 1), 11);
        EXPECT_STREQ(lua_tostring(L, 2), "engine");
        return text;
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(ScriptCalls, FrameErrorCarriesLineExcerptAndScriptStack) {
    const std::string text = error_of([&] { script_calls::call_global(L, "update", true, 3.0, 0.5f); });
    EXPECT_NE(text.find(":2: step too long\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  if delta > 0.25 then error('step too long') end\n"), std::string::npos) << text;
    const size_t stack = text.find("SCRIPT STACK");
    ASSERT_NE(stack, std::string::npos) << text;
    EXPECT_NE(text.find("step()", stack), std::string::npos) << text;
    // update's line that called step.
    EXPECT_NE(text.find("\n  step(delta)\n", stack), std::string::npos) << text;
}

TEST_F(ScriptCalls, PassingAndMissingCallbacksLeaveTheStack) {
    EXPECT_EQ(error_of([&] { script_calls::call_global(L, "update", true, 3.0, 0.1f); }), "");
    EXPECT_EQ(error_of([&] { script_calls::call_global(L, "render", true); }), "");
    EXPECT_EQ(error_of([&] { script_calls::call_global(L, "end_frame", false, true); }), "");
    // A required callback that is not a function is a script error.
    EXPECT_NE(error_of([&] { script_calls::call_global(L, "paused_update", true, 1.0, 0.1f); }), "");
    EXPECT_TRUE(script_calls::global_is_function(L, "render"));
}

} // namespace
