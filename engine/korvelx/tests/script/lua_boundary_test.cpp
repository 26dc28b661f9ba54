// Engine exceptions crossing Lua: a wrapped C function's exception leaves Lua
// with its own type, through the panic or a protected-call helper, and the
// state stays usable.
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/lua_panic.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"
#include "lualib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class DiskFull : public std::runtime_error {
public:
    DiskFull() : std::runtime_error("disk full") {}
};

int throw_engine_error(lua_State*) { throw kvl::OOMException(64); }
int throw_disk_full(lua_State*) { throw DiskFull(); }
int raise_lua_error(lua_State* L) { return luaL_error(L, "plain lua error"); }
int add_one(lua_State* L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) + 1);
    return 1;
}

struct StateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

class LuaBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        L = state.get();
        luaL_openlibs(L);
        lua_atpanic(L, kvl::lua_panic);
        lua_register(L, "engine_error", kvl::lua_guarded<throw_engine_error>);
        lua_register(L, "disk_full", kvl::lua_guarded<throw_disk_full>);
        lua_register(L, "lua_error", kvl::lua_guarded<raise_lua_error>);
        lua_register(L, "add_one", kvl::lua_guarded<add_one>);
    }

    // Runs code unprotected, as engine code calls scripts.
    void run(const std::string& code) {
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=test"), 0);
        lua_call(L, 0, 0);
    }

    std::string run_protected(const std::string& code) {
        luaL_loadbuffer(L, code.data(), code.size(), "=test");
        const int status = lua_pcall(L, 0, 1, 0);
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        if (status != 0) {
            kvl::rethrow_kept_lua_exception(L);
            result = "error " + std::to_string(status) + ": " + result;
        }
        lua_settop(L, 0);
        return result;
    }

    void expect_usable() {
        lua_settop(L, 0);
        EXPECT_EQ(run_protected("return tostring(add_one(41))"), "42");
    }

    std::unique_ptr<lua_State, StateCloser> state{luaL_newstate()};
    lua_State* L = nullptr;
};

TEST_F(LuaBoundary, PanicRethrowsEngineExceptionWithItsType) {
    for (int round = 0; round < 2; ++round) {
        try {
            run("local x = 1 engine_error()");
            FAIL() << "no exception";
        } catch (const kvl::OOMException& error) {
            EXPECT_EQ(error.requested_bytes(), 64u);
            EXPECT_STREQ(error.what(), "Out of main memory");
        }
        expect_usable();
    }
    EXPECT_THROW(run("disk_full()"), DiskFull);
    expect_usable();
}

TEST_F(LuaBoundary, LuaErrorsReachCallerAsErrorWithCStack) {
    try {
        run("lua_error()");
        FAIL() << "no exception";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("plain lua error"), std::string::npos);
    }
    EXPECT_THROW(run("local t = nil; t.x = 1"), kvl::ErrorWithCStack);
    expect_usable();
}

TEST_F(LuaBoundary, ProtectedCallHelperRethrowsKeptException) {
    EXPECT_THROW(run_protected("disk_full()"), DiskFull);
    expect_usable();
}

// A script that caught the error has dealt with it: a later, different error
// must not bring the old exception back.
TEST_F(LuaBoundary, ErrorCaughtInScriptLeavesNoStaleException) {
    EXPECT_EQ(run_protected("local ok, message = pcall(disk_full) return message"), "disk full");
    try {
        run("lua_error()");
        FAIL() << "no exception";
    } catch (const DiskFull&) {
        FAIL() << "stale exception rethrown";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("plain lua error"), std::string::npos);
    }
    expect_usable();
}

} // namespace
