// Script callbacks: stored arguments, skipped calls and errors.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/script_callback.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include "../script_test_support.h"
#include "binding_test_support.h"
#include "binding_toys.h"

#include <gmock/gmock.h>

#include <memory>

namespace {

using kvl::LuaInterpreter;
using kvl::ScriptCallback;
using kvl::ScriptRef;
using kvl::script_test::eval;
using kvl::script_test::run;

class Callbacks : public ::testing::Test {
protected:
    LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();

    ScriptRef global(const char* name) {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        ScriptRef handle(L, -1);
        lua_pop(L, 1);
        return handle;
    }
};

TEST_F(Callbacks, CallPassesStoredArgumentsInOrder) {
    run(L, "calls = '' function record(...) calls = calls .. table.concat({...}, ',') .. ';' end");
    ScriptCallback callback(global("record"));
    callback.add_string_argument("a");
    callback.add_string_argument("b");
    callback.call();
    callback.call();
    EXPECT_EQ(eval(L, "calls"), "a,b;a,b;");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Callbacks, ArgumentOfAGoneObjectSkipsTheCall) {
    run(L, "calls = 0 function count() calls = calls + 1 end");
    auto toy = std::make_unique<binding_test::Toy>(1);
    toy->push(L);
    ScriptCallback callback(global("count"));
    callback.add_string_argument("first");
    callback.arguments().emplace_back(L, -1);
    lua_pop(L, 1);
    callback.call();
    toy.reset();
    callback.call();
    EXPECT_EQ(eval(L, "calls"), "1");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Callbacks, ErrorsPassOutAndTheStackIsRestored) {
    run(L, "function broken() error('callback failed') end");
    ScriptCallback callback(global("broken"));
    EXPECT_THROW(callback.call(), kvl::ErrorWithCStack);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Callbacks, ErrorReportHasLineExcerptAndScriptStackAndTheCallersValuesStay) {
    kvl::script::State(L).run_string("local function inner()\n  error('callback failed')\nend\n"
                                     "function broken()\n  inner()\nend\n");
    lua_settop(L, 0);
    lua_pushinteger(L, 7);
    lua_pushstring(L, "kept");
    ScriptCallback callback(global("broken"));
    std::string text;
    try {
        callback.call();
    } catch (const kvl::LuaRuntimeError& error) {
        text = error.what();
    }
    EXPECT_THAT(text, testing::HasSubstr(":2: callback failed\n\n"));
    EXPECT_THAT(text, testing::HasSubstr("\n  error('callback failed')\n"));
    const size_t stack = text.find("SCRIPT STACK");
    ASSERT_NE(stack, std::string::npos) << text;
    // inner() at the error, then broken's line that called it.
    EXPECT_THAT(text.substr(stack), testing::HasSubstr("\ninner()   error('callback failed')\n  inner()\n")) << text;
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tointeger(L, 1), 7);
    EXPECT_STREQ(lua_tostring(L, 2), "kept");
}

int fire_handler(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, "handler");
    ScriptCallback callback(ScriptRef(L, -1));
    lua_pop(L, 1);
    callback.call();
    return 0;
}

TEST_F(Callbacks, ErrorUnderAProtectedScriptCallKeepsItsMessage) {
    lua_register(L, "fire", kvl::lua_guarded<fire_handler>);
    run(L, "function handler() error('handler failed') end");
    EXPECT_THAT(binding_test::protected_error(L, "fire()"), testing::HasSubstr("handler failed"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Callbacks, CallbackOfADestroyedInterpreterDoesNothing) {
    auto gone = std::make_unique<LuaInterpreter>(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    kvl::script_test::run(gone->state(), "function f() end");
    lua_getfield(gone->state(), LUA_GLOBALSINDEX, "f");
    ScriptCallback callback(ScriptRef(gone->state(), -1));
    gone.reset();
    callback.call();
    auto* list = new kvl::ScriptCallbackList();
    list->push_back(callback);
    kvl::ScriptCallbackList::destroy(list);
}

} // namespace
