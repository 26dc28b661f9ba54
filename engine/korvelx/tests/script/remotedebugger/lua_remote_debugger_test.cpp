// The manager's breakpoint requests and a suspended debugger's requests over
// a real connection on 127.0.0.1.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "../script_test_support.h"
#include "remote_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using kvl::LuaRemoteDebugger;

int count_of(const std::string& file, int32_t line) {
    const auto& list = LuaRemoteDebugger::instance().breakpoints();
    return static_cast<int>(std::count(list.begin(), list.end(), kvl::LuaLineBreakpoint{file, line}));
}

TEST(LuaRemoteDebugger, BreakpointRequests) {
    kvl::LogCapture log;
    LuaRemoteDebugger& manager = LuaRemoteDebugger::instance();
    EXPECT_TRUE(manager.handle_breakpoint_request("setL12@scripts/units/player.lua"));
    EXPECT_TRUE(manager.handle_breakpoint_request("setL12@scripts/units/player.lua"));
    EXPECT_EQ(count_of("scripts/units/player.lua", 12), 1);
    EXPECT_TRUE(log.contains("INF", "[RemoteDebugger] Adding line breakpoint: scripts/units/player.lua [12]"));

    struct Case {
        const char* request;
        bool handled;
        const char* warning;
    } cases[] = {
        {"set12@x.lua", true, "[RemoteDebugger] Malformed set request"},
        {"setL12", true, "[RemoteDebugger] Malformed set request"},
        {"clear12@x.lua", true, "[RemoteDebugger] Malformed clear request"},
        {"stack", false, nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(manager.handle_breakpoint_request(c.request), c.handled) << c.request;
        if (c.warning) {
            EXPECT_TRUE(log.contains("WRN", c.warning)) << c.request;
        }
    }
    log.clear();
    EXPECT_TRUE(manager.handle_breakpoint_request("clearL12@scripts/units/player.lua"));
    EXPECT_EQ(count_of("scripts/units/player.lua", 12), 0);
    EXPECT_TRUE(log.contains("INF", "[RemoteDebugger] Removing line breakpoint: scripts/units/player.lua [12]"));
    log.clear();
    manager.remove_breakpoint("scripts/units/player.lua", 12);
    EXPECT_FALSE(log.contains("INF", "Removing"));
}

TEST(LuaRemoteDebugger, AttachWithoutAStateThrows) {
    EXPECT_THROW(LuaRemoteDebugger::instance().attach(nullptr), kvl::ErrorWithCStack);
}

} // namespace
