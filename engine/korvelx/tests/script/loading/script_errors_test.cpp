// Script errors as the engine sees them: runtime errors carry the failing
// source lines and the script stack, engine exceptions keep their type, and
// the callers' stack guards restore their tops.
#include "script_files.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/lua_panic.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

namespace {

using kvl::LuaInterpreter;
using kvl::script::StackGuard;
using kvl::script::State;

// Line 12 fails inside f, which the file's main chunk calls at line 15.
const char* const FAILING_FILE = "-- 1\n-- 2\n-- 3\n-- 4\n-- 5\n-- 6\n-- 7\n-- 8\n-- 9\n"
                                 "function f(t)\n"       // 10
                                 "  local before = 11\n" // 11
                                 "  return t.field\n"    // 12
                                 "  -- after 13\n"       // 13
                                 "end\n"                 // 14
                                 "f(nil)\n";             // 15

int engine_failure(lua_State*) { throw kvl::OOMException(96); }

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ScriptErrors : public ::testing::Test {
protected:
    void SetUp() override {
        lua_pushcfunction(L, kvl::lua_guarded<engine_failure>);
        lua_setglobal(L, "engine_failure");
    }

    // The text of the runtime error that running text raises.
    std::string runtime_error(const std::string& text) {
        StackGuard guard(L);
        try {
            State(L).run_string(text);
        } catch (const kvl::LuaRuntimeError& error) {
            return error.what();
        }
        return "(no runtime error)";
    }

    kvl_test::ScriptFiles files;
    LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(ScriptErrors, RuntimeErrorInARequiredFileShowsLinesAndStack) {
    files.add_compiled("data/lib/util.lua", FAILING_FILE);
    const std::string text = runtime_error("require 'util'");
    const std::string message = "[string \"data/lib/util.lua\"]:12: attempt to index local 't' (a nil value)";
    const std::string excerpt = "  local before = 11\n  return t.field\n  -- after 13\n";
    EXPECT_EQ(text.substr(0, text.find("SCRIPT STACK")), message + "\n\n" + excerpt + "\n\n") << text;
    const std::string stack = text.substr(text.find("SCRIPT STACK\n\n") + 14);
    EXPECT_EQ(stack, "f() data/lib/util.lua:12\ndata/lib/util.lua:15\nrequire() =[C]\nrequire 'util'\n");
    // The error crossed require's C function once, and was not wrapped again.
    EXPECT_EQ(count(text, "SCRIPT STACK"), 1u);
    EXPECT_EQ(runtime_error("return require 'util'"), "(no runtime error)");
}

TEST_F(ScriptErrors, ChunkFromTextTakesItsExcerptFromTheText) {
    const std::string text = runtime_error("local a = 1\nlocal b = a + nil\nreturn b\n");
    EXPECT_EQ(text.substr(text.find("\n\n")), "\n\nlocal a = 1\nlocal b = a + nil\nreturn b\n"
                                              "\n\nSCRIPT STACK\n\nlocal b = a + nil\n");
    // A C function that raised the error is skipped by the excerpt, listed in the stack.
    const std::string raised = runtime_error("error('boom')");
    EXPECT_EQ(raised, "[string \"error('boom')\"]:1: boom\n\nerror('boom')\n\n\nSCRIPT STACK\n\n"
                      "error() =[C]\nerror('boom')\n");
}

TEST_F(ScriptErrors, NonTextErrorValuesAreUnknownLuaErrors) {
    EXPECT_EQ(runtime_error("error({})").substr(0, 19), "Unknown lua error\n\n");
    // The same through the panic, when nothing protects the call.
    StackGuard guard(L);
    luaL_loadstring(L, "error(setmetatable({}, {}))");
    try {
        lua_call(L, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const kvl::LuaRuntimeError& error) {
        EXPECT_EQ(std::string(error.what()).substr(0, 19), "Unknown lua error\n\n");
    }
}

TEST_F(ScriptErrors, EngineExceptionsKeepTheirTypeAndGuardsRestoreTheTop) {
    files.add_compiled("data/lib/engine.lua", "engine_failure()");
    lua_pushinteger(L, 5);
    const int top = lua_gettop(L);
    for (const char* text : {"engine_failure()", "require 'engine'", "local x = 1\nengine_failure()"}) {
        {
            StackGuard guard(L);
            try {
                State(L).run_string(text);
                ADD_FAILURE() << "no error: " << text;
            } catch (const kvl::OOMException& error) {
                EXPECT_EQ(error.requested_bytes(), 96u) << text;
            }
        }
        EXPECT_EQ(lua_gettop(L), top) << text;
        EXPECT_EQ(lua_tointeger(L, top), 5);
    }
    // Unprotected, the panic rethrows it the same way.
    StackGuard guard(L);
    luaL_loadstring(L, "engine_failure()");
    EXPECT_THROW(lua_call(L, 0, 0), kvl::OOMException);
}

TEST_F(ScriptErrors, CallFormsPassTheirArgumentsAndReportErrors) {
    StackGuard guard(L);
    State state(L);
    state.run_string("function join(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end "
                     "return table.concat(t, ',') end\n"
                     "function fail(x) error('failed with ' .. tostring(x)) end");
    const kvl::script::StackValue join = state.get_global("join");
    const kvl::script::Stack none = kvl::script::call(join);
    EXPECT_EQ(none.num_values(), 1);
    EXPECT_STREQ(lua_tostring(L, none.first()), "");
    EXPECT_STREQ(lua_tostring(L, kvl::script::call(join, std::string("text")).first()), "text");
    kvl::script::Stack values(L);
    values.push_integer(1);
    values.push_string("two");
    EXPECT_STREQ(lua_tostring(L, kvl::script::call(join, values).first()), "1,two");
    lua_newtable(L);
    const kvl::ScriptRef table(L, -1);
    const std::string table_text = lua_tostring(L, kvl::script::call(state.get_global("tostring"), table).first());
    EXPECT_EQ(table_text.substr(0, 6), "table:");
    try {
        kvl::script::call(state.get_global("fail"), std::string("x"));
        ADD_FAILURE() << "no error";
    } catch (const kvl::LuaRuntimeError& error) {
        EXPECT_NE(std::string(error.what()).find("failed with x"), std::string::npos);
    }
}

int open_missing(lua_State*) {
    kvl::DiskFileSystem(::testing::TempDir()).open("kvl_no_such_file.lua", "r", "", 0);
    return 0;
}

// Disk errors of the main thread carry the main interpreter's script stack.
TEST(DiskErrorScriptStack, MainInterpreterStackFollowsTheDiskError) {
    std::string text;
    {
        LuaInterpreter main{0, true, false, true, kvl::LUA_ALLOCATOR_PLAIN};
        lua_State* L = main.state();
        lua_pushcfunction(L, kvl::lua_guarded<open_missing>);
        lua_setglobal(L, "open_missing");
        StackGuard guard(L);
        try {
            State(L).run_string("function g()\n  open_missing()\nend\ng()");
        } catch (const kvl::DiskError& error) {
            text = error.what();
        }
        EXPECT_NE(text.find("\n\nSCRIPT_STACK\n\nopen_missing() =[C]\ng()   open_missing()\n"), std::string::npos)
            << text;
    }
    // Without a main interpreter there is no script stack.
    try {
        open_missing(nullptr);
    } catch (const kvl::DiskError& error) {
        EXPECT_EQ(std::string(error.what()).find("SCRIPT_STACK"), std::string::npos);
    }
}

} // namespace
