#pragma once
// A fresh interpreter with the value classes bound, and a runner for the Lua
// case scripts in tests/data/script_values/: each script checks its cases with
// the helpers below and the runner reports every failed case by name.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/maths/shared_random.h"

#include "../script_test_support.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <string>

namespace kvl::values_test {

inline const char* const CASE_HELPERS = R"lua(
failures = {}
local function fail(name, text) failures[#failures + 1] = name .. ": " .. text end
function expect_eq(name, got, want)
    if got ~= want then fail(name, "got " .. tostring(got) .. ", want " .. tostring(want)) end
end
function expect_near(name, got, want, tolerance)
    tolerance = tolerance or 1e-4
    if type(got) ~= "number" or math.abs(got - want) > tolerance then
        fail(name, "got " .. tostring(got) .. ", want " .. tostring(want))
    end
end
function expect_vector(name, v, x, y, z, tolerance)
    tolerance = tolerance or 1e-4
    if type(v) ~= "userdata" or getmetatable(v) ~= Vector3 then fail(name, "not a Vector3: " .. tostring(v)) return end
    if math.abs(v.x - x) > tolerance or math.abs(v.y - y) > tolerance or math.abs(v.z - z) > tolerance then
        fail(name, "got " .. tostring(v) .. ", want (" .. x .. ", " .. y .. ", " .. z .. ")")
    end
end
function expect_error(name, f, text)
    local ok, message = try_call(f)
    if ok then fail(name, "no error") return end
    if text and not string.find(tostring(message), text, 1, true) then fail(name, "error " .. tostring(message)) end
end
function expect_no_error(name, f)
    local ok, message = try_call(f)
    if not ok then fail(name, "error " .. tostring(message)) end
end
)lua";

// The interpreter takes "pcall" away from scripts; the case scripts get this
// test-only stand-in: ok, or false and the error's text.
inline int try_call(lua_State* L) {
    lua_settop(L, 1);
    if (lua_pcall(L, 0, 0, 0) == 0) {
        lua_pushboolean(L, true);
        return 1;
    }
    kvl::forget_kept_lua_exception(L);
    lua_pushboolean(L, false);
    lua_insert(L, -2);
    return 2;
}

// The random generator's state, for cases that replay a draw.
inline int set_random_state(lua_State* L) {
    kvl::set_random_state(static_cast<uint32_t>(lua_tonumber(L, 1)));
    return 0;
}

// Runs a case script whose failed cases collect in its global "failures";
// each becomes a test failure named after the script.
inline void run_case_script(lua_State* L, const std::string& path, const std::string& name) {
    ASSERT_EQ(luaL_loadfile(L, path.c_str()), 0) << lua_tostring(L, -1);
    lua_call(L, 0, 0);
    lua_getglobal(L, "failures");
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        ADD_FAILURE() << name << ": " << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

class ValueScripts : public ::testing::Test {
protected:
    ValueScripts() {
        script::bind_value_classes(L);
        lua_register(L, "set_random_state", set_random_state);
        lua_register(L, "try_call", try_call);
        script_test::run(L, CASE_HELPERS);
    }

    // Runs a case script of tests/data/script_values/ and reports its failures.
    void run_cases(const std::string& name) {
        run_case_script(L, std::string(KVL_TEST_DATA_DIR) + "/script_values/" + name, name);
    }

    LuaInterpreter interpreter{0, true, true, false, LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

} // namespace kvl::values_test
