// require and dofile over the virtual file system: compiled twins, one
// package.loaded entry per file, the cached values, and the load failures.
#include "script_files.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

namespace {

using kvl::LuaInterpreter;
using kvl::script::StackGuard;
using kvl::script::State;

class Require : public ::testing::Test {
protected:
    // Runs the text and answers its results as one text, joined by blanks.
    std::string run(const std::string& text) {
        StackGuard guard(L);
        kvl::script::Stack results = State(L).run_string(text);
        std::string joined;
        for (int i = results.first(); i <= results.top(); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            joined += (joined.empty() ? "" : " ") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        return joined;
    }

    kvl_test::ScriptFiles files;
    LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(Require, NameWithAndWithoutExtensionRunsTheCompiledFileOnce) {
    files.add_compiled("data/lib/util.lua", "runs = (runs or 0) + 1\nreturn { name = 'util' }\n");
    // Only the compiled twin is read: the source may go.
    files.folder().write("data/lib/util.lua", "error('the source must not run')");
    EXPECT_EQ(run("local a = require 'util' local b = require 'util.lua' return a == b, a.name, runs"),
              "true util 1");
    EXPECT_EQ(run("local n = 0 for key in pairs(package.loaded) do "
                  "if string.find(key, 'util.lua', 1, true) then n = n + 1 end end return n"),
              "1");
}

// A script that takes its module out of package.loaded gets it run again,
// under the same entry, whichever name asked first.
TEST_F(Require, AModuleTakenOutOfLoadedRunsAgainUnderItsEntry) {
    files.add_compiled("data/lib/util.lua", "runs = (runs or 0) + 1\nreturn { run = runs }\n");
    EXPECT_EQ(run("local first = require 'util' "
                  "local key for k in pairs(package.loaded) do "
                  "if string.find(k, 'util.lua', 1, true) then key = k end end "
                  "package.loaded[key] = nil "
                  "local again = require 'util.lua' "
                  "local n = 0 for k in pairs(package.loaded) do "
                  "if string.find(k, 'util.lua', 1, true) then n = n + 1 end end "
                  "return first.run, again.run, require('util') == again, package.loaded[key] == again, n"),
              "1 2 true true 1");
}

TEST_F(Require, CachesTrueForFilesWithoutATrueFirstResult) {
    const struct {
        const char* source;
        const char* first;  // results of the first require
        const char* second; // results of the second
    } cases[] = {
        {"x = 1", "0", "1 true"},
        {"return false, 'more'", "2 false more", "1 true"},
        {"return nil", "1 nil", "1 true"},
        {"return 'kept', 'more'", "2 kept more", "1 kept"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "m" + std::to_string(n++);
        files.add_compiled("data/lib/" + name + ".lua", c.source);
        const std::string text =
            "local function all(...) return select('#', ...), ... end return all(require '" + name + "')";
        EXPECT_EQ(run(text), c.first) << c.source;
        EXPECT_EQ(run(text), c.second) << c.source;
    }
}

TEST_F(Require, EngineSideRequireAndLoadFile) {
    files.add_compiled("data/lib/engine.lua", "return 7, 8");
    {
        StackGuard guard(L);
        kvl::script::Stack results = interpreter.require("engine");
        ASSERT_EQ(results.num_values(), 2);
        EXPECT_EQ(lua_tointeger(L, results.first()), 7);
    }
    files.folder().write("data/plain.lua", "return ...");
    StackGuard guard(L);
    EXPECT_EQ(interpreter.load_file("data/plain.lua").num_values(), 0);
}

TEST_F(Require, EmptyAndMissingFilesNameTheirPath) {
    files.folder().write("compiled/win32/data/lib/empty.luc", "");
    files.folder().write("data/empty.lua", "");
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"require 'empty'", "[Lua] Empty lua file compiled\\win32\\data\\lib\\empty.luc"},
        {"require 'absent'", "[Lua] Cannot load file compiled\\win32\\data\\lib\\absent.luc"},
        {"dofile 'data/empty.lua'", "[Lua] Empty lua file data/empty.lua"},
        {"dofile 'data/absent.lua'", "[Lua] Cannot load file data/absent.lua"},
    };
    for (const auto& c : cases) {
        const int top = lua_gettop(L);
        try {
            run(c.text);
            ADD_FAILURE() << "no error: " << c.text;
        } catch (const kvl::LuaCompileError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(lua_gettop(L), top);
    }
    // A failed require stays marked: the file is not tried again.
    EXPECT_EQ(run("return require 'absent'"), "true");
}

TEST_F(Require, SyntaxErrorsAreCompileErrors) {
    files.folder().write("data/broken.lua", "local = 1");
    StackGuard guard(L);
    EXPECT_THROW(interpreter.load_file("data/broken.lua"), kvl::LuaCompileError);
    EXPECT_THROW(State(L).load_string("return +"), kvl::LuaCompileError);
    EXPECT_THROW(State(L).run_string("x ="), kvl::LuaCompileError);
}

} // namespace
