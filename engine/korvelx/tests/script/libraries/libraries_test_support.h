#pragma once
// A fresh interpreter with the value classes and the engine's script
// libraries, and a runner for the Lua case scripts beside this file: each
// script checks its cases with the helpers of the value tests and the runner
// reports every failed case by name.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/libraries/math_library.h"
#include "korvelx/script/libraries/utf8_library.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "../values/values_test_support.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <string>

namespace kvl::libraries_test {

// The crypt random value creates the timer manager when there is none; a
// test leaves the process as it found it.
class TimerManagerGuard {
public:
    ~TimerManagerGuard() {
        if (!_existed)
            delete TimerManager::instance();
    }

private:
    bool _existed = TimerManager::instance() != nullptr;
};

// Builds an interpreter the way the application and the loading environment do.
class ScriptLibraries : protected TimerManagerGuard {
public:
    ScriptLibraries() {
        script::bind_value_classes(L);
        script::register_math_library(L);
        script::register_utf8_library(L);
        lua_register(L, "try_call", values_test::try_call);
        script_test::run(L, values_test::CASE_HELPERS);
    }

    // Runs a case script of this folder; failures are reported as test failures.
    void run_cases(const std::string& name) {
        values_test::run_case_script(L, std::string(KVL_TEST_DATA_DIR) + "/../script/libraries/" + name, name);
    }

    LuaInterpreter interpreter{0, true, true, false, LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

} // namespace kvl::libraries_test
