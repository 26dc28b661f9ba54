// The main and the loading thread load scripts at the same time, each with
// its own interpreter; failures on both make short-lived debuggers at once.
#include "script_files.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using kvl::LuaInterpreter;

TEST(LoadingThreads, TwoInterpretersLoadAndRunFilesAtOnce) {
    kvl_test::ScriptFiles files;
    // Larger than one reader block, so loads take several reads.
    std::string source = "local total = 0\n";
    for (int i = 0; i < 600; ++i)
        source += "total = total + " + std::to_string(i % 7) + " -- padding padding padding\n";
    source += "return total\n";
    files.folder().write("data/sum.lua", source);
    files.add_compiled("data/lib/sum.lua", source);
    files.folder().write("data/fail.lua", "local t = nil\nreturn t.x\n");

    LuaInterpreter first{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    LuaInterpreter second{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    auto work = [](LuaInterpreter* interpreter, int* failures) {
        lua_State* L = interpreter->state();
        for (int round = 0; round < 60; ++round) {
            kvl::script::StackGuard guard(L);
            const char* path = round % 2 ? "data/sum.lua" : "compiled\\win32\\data\\lib\\sum.luc";
            kvl::script::Stack results = interpreter->load_file(path);
            if (lua_tointeger(L, results.first()) != 1795)
                ++*failures;
            try {
                interpreter->load_file("data/fail.lua");
                ++*failures;
            } catch (const kvl::LuaRuntimeError& error) {
                if (std::string(error.what()).find("return t.x\n") == std::string::npos)
                    ++*failures;
            }
        }
    };
    int failures_first = 0;
    int failures_second = 0;
    std::thread a(work, &first, &failures_first);
    std::thread b(work, &second, &failures_second);
    a.join();
    b.join();
    EXPECT_EQ(failures_first, 0);
    EXPECT_EQ(failures_second, 0);
}

} // namespace
