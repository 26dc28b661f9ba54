// Hooks, stepping, breakpoints and the locals environment of the debugger.
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/interpreter.h"

#include "debugger_script.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using kvl::debugger_test::run_code;
using kvl::debugger_test::run_fixture;

struct Stop {
    std::string source;
    int line;
    std::string name;
    int event;
};

// Records every stop and goes on in the next queued mode (run when none).
class RecordingDebugger : public kvl::LuaDebugger {
public:
    using LuaDebugger::LuaDebugger;

    void on_break() override {
        EXPECT_EQ(mode(), kvl::LUA_DEBUG_RUN);
        lua_Debug record;
        ASSERT_TRUE(get_info(-1, record));
        stops.push_back({record.source, record.currentline, record.name ? record.name : "", record.event});
        const int32_t next = next_modes.empty() ? kvl::LUA_DEBUG_RUN : next_modes.front();
        if (!next_modes.empty())
            next_modes.pop_front();
        set_mode(next);
    }

    std::vector<Stop> stops;
    std::deque<int32_t> next_modes;
};

class Debugger : public ::testing::Test {
protected:
    kvl::LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(Debugger, MaskFollowsModeAndBreakpoints) {
    const struct {
        int32_t mode;
        int line_breakpoints;
        int function_breakpoints;
        int32_t mask;
    } cases[] = {
        {kvl::LUA_DEBUG_RUN, 0, 0, 0},
        {kvl::LUA_DEBUG_RUN, 1, 0, LUA_MASKLINE},
        {kvl::LUA_DEBUG_STEP_OVER, 1, 0, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE},
        {kvl::LUA_DEBUG_RUN, 0, 1, LUA_MASKCALL},
        {kvl::LUA_DEBUG_RUN, 1, 1, LUA_MASKCALL | LUA_MASKLINE},
        {kvl::LUA_DEBUG_STEP_RETURN, 0, 0, LUA_MASKCALL | LUA_MASKRET},
        {kvl::LUA_DEBUG_STEP_INTO, 0, 1, LUA_MASKCALL | LUA_MASKLINE},
        {kvl::LUA_DEBUG_EVERY_CALL, 0, 0, LUA_MASKCALL | LUA_MASKRET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " lines " << c.line_breakpoints << " functions "
                                        << c.function_breakpoints);
        kvl::LuaDebugger debugger(L);
        if (c.line_breakpoints)
            debugger.add_breakpoint("scripts/a/b.lua", 5);
        if (c.function_breakpoints)
            debugger.add_function_breakpoint("update");
        debugger.set_mode(c.mode);
        EXPECT_EQ(debugger.installed_mask(), c.mask);
        EXPECT_EQ(lua_gethookmask(L), c.mask);
        EXPECT_EQ(lua_gethook(L) != nullptr, c.mask != 0);
        // Leave the state without a hook for the next case.
        debugger.remove_breakpoint("scripts/a/b.lua", 5);
        debugger.remove_function_breakpoint("update");
        debugger.set_mode(kvl::LUA_DEBUG_RUN);
        EXPECT_EQ(lua_gethook(L), nullptr);
    }
}

TEST_F(Debugger, LineBreakpointMatchesByBaseName) {
    RecordingDebugger debugger(L);
    debugger.add_breakpoint("scripts/a/b.lua", 5);
    run_fixture(L, "stepping.lua", "@other/b.lua");
    run_code(L, "run(1)");
    ASSERT_EQ(debugger.stops.size(), 1u);
    EXPECT_EQ(debugger.stops[0].source, "@other/b.lua");
    EXPECT_EQ(debugger.stops[0].line, 5);
    EXPECT_EQ(debugger.stops[0].name, "run");
    EXPECT_EQ(debugger.stops[0].event, LUA_HOOKLINE);

    // Another base name never stops.
    run_fixture(L, "stepping.lua", "@other/c.lua");
    run_code(L, "run(1)");
    EXPECT_EQ(debugger.stops.size(), 1u);
}

TEST_F(Debugger, BreakpointAddedTwiceGoesWithOneRemove) {
    RecordingDebugger debugger(L);
    debugger.add_breakpoint("scripts/a/b.lua", 5);
    debugger.add_breakpoint("b.lua", 5);
    debugger.add_breakpoint("b.lua", 6);
    ASSERT_EQ(debugger.line_breakpoints().size(), 3u);
    debugger.remove_breakpoint("x\\b.lua", 5);
    ASSERT_EQ(debugger.line_breakpoints().size(), 1u);
    EXPECT_EQ(debugger.line_breakpoints()[0].line, 6);
    debugger.remove_breakpoint("b.lua", 6);
    EXPECT_EQ(debugger.installed_mask(), 0);
    EXPECT_EQ(lua_gethook(L), nullptr);

    run_fixture(L, "stepping.lua", "@b.lua");
    run_code(L, "run(1)");
    EXPECT_TRUE(debugger.stops.empty());
}

// From the breakpoint on line 4 (run calls leaf there) each stepping mode
// makes its next stop.
TEST_F(Debugger, SteppingFromACall) {
    const struct {
        int32_t mode;
        int line;
        const char* name;
        int event;
    } cases[] = {
        {kvl::LUA_DEBUG_STEP_INTO, 9, "leaf", LUA_HOOKLINE},
        {kvl::LUA_DEBUG_STEP_OVER, 5, "run", LUA_HOOKLINE},
        // Leaving run, back to the test's chunk.
        {kvl::LUA_DEBUG_STEP_RETURN, 6, "run", LUA_HOOKRET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        RecordingDebugger debugger(L);
        debugger.add_breakpoint("b.lua", 4);
        debugger.next_modes = {c.mode};
        run_fixture(L, "stepping.lua", "@scripts/b.lua");
        run_code(L, "run(1)");
        debugger.remove_breakpoint("b.lua", 4);
        ASSERT_EQ(debugger.stops.size(), 2u);
        EXPECT_EQ(debugger.stops[0].line, 4);
        EXPECT_EQ(debugger.stops[1].line, c.line);
        EXPECT_EQ(debugger.stops[1].name, c.name);
        EXPECT_EQ(debugger.stops[1].event, c.event);
        EXPECT_EQ(debugger.mode(), kvl::LUA_DEBUG_RUN);
    }
}

TEST_F(Debugger, StepReturnStopsOnLeavingTheCalledFunction) {
    RecordingDebugger debugger(L);
    debugger.add_breakpoint("b.lua", 9);
    debugger.next_modes = {kvl::LUA_DEBUG_STEP_RETURN, kvl::LUA_DEBUG_STEP_OVER};
    run_fixture(L, "stepping.lua", "@b.lua");
    run_code(L, "run(1)");
    ASSERT_EQ(debugger.stops.size(), 3u);
    EXPECT_EQ(debugger.stops[1].name, "leaf");
    EXPECT_EQ(debugger.stops[1].event, LUA_HOOKRET);
    // Stepping over from the return lands on the caller's next line.
    EXPECT_EQ(debugger.stops[2].name, "run");
    EXPECT_EQ(debugger.stops[2].line, 5);
}

TEST_F(Debugger, StepOverStaysAtItsDepthAcrossRecursion) {
    RecordingDebugger debugger(L);
    run_fixture(L, "stepping.lua", "@b.lua");
    debugger.add_breakpoint("b.lua", 14);
    debugger.next_modes = {kvl::LUA_DEBUG_STEP_OVER};
    run_code(L, "count(1)");
    // Stepping over the recursive call (whose lines run one level deeper)
    // does not stop inside it: the next stop is line 15 of the same call.
    ASSERT_EQ(debugger.stops.size(), 2u);
    EXPECT_EQ(debugger.stops[0].line, 14);
    EXPECT_EQ(debugger.stops[1].line, 15);
    EXPECT_EQ(debugger.stops[1].name, "count");
}

TEST_F(Debugger, FunctionBreakpointStopsOnTheCall) {
    RecordingDebugger debugger(L);
    debugger.add_function_breakpoint("leaf");
    run_fixture(L, "stepping.lua", "@b.lua");
    run_code(L, "run(1) run(2)");
    ASSERT_EQ(debugger.stops.size(), 2u);
    for (const Stop& stop : debugger.stops) {
        EXPECT_EQ(stop.name, "leaf");
        EXPECT_EQ(stop.event, LUA_HOOKCALL);
    }
}

TEST_F(Debugger, EveryCallModeStopsOnCallsAndReturns) {
    RecordingDebugger debugger(L);
    run_fixture(L, "stepping.lua", "@b.lua");
    debugger.next_modes = {4, 4, 4, 4, 4, 4};
    debugger.set_mode(kvl::LUA_DEBUG_EVERY_CALL);
    run_code(L, "leaf(1)");
    // The test chunk's call, leaf's call and return, the chunk's return.
    const std::vector<std::pair<std::string, int>> expected = {
        {"", LUA_HOOKCALL}, {"leaf", LUA_HOOKCALL}, {"leaf", LUA_HOOKRET}, {"", LUA_HOOKRET}};
    ASSERT_EQ(debugger.stops.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(debugger.stops[i].name, expected[i].first) << i;
        EXPECT_EQ(debugger.stops[i].event, expected[i].second) << i;
    }
    debugger.set_mode(kvl::LUA_DEBUG_RUN);
}

TEST_F(Debugger, LocalsEnvironmentReadsAndWritesLocals) {
    const kvl::LuaDebugger debugger(L, true);
    ASSERT_FALSE(debugger.environment().empty());
    debugger.environment().deref(L);
    lua_setglobal(L, "G");
    run_fixture(L, "locals.lua", "@locals.lua");
    lua_getglobal(L, "probe");
    lua_call(L, 0, 4);
    EXPECT_EQ(lua_tonumber(L, -4), 10.0f); // the local, not the global
    EXPECT_EQ(lua_tonumber(L, -3), 11.0f); // written back into the local
    // A local holding false reads as the global of that name.
    EXPECT_STREQ(lua_tostring(L, -2), "global flag");
    EXPECT_EQ(lua_tonumber(L, -1), 5.0f); // no local "fresh": a global
    lua_pop(L, 4);
    lua_getglobal(L, "value");
    EXPECT_STREQ(lua_tostring(L, -1), "global value");
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Debugger, LocalsEnvironmentWithoutADebuggerFallsBackToGlobals) {
    const auto* debugger = new kvl::LuaDebugger(L, true);
    debugger->environment().deref(L);
    lua_setglobal(L, "G");
    delete debugger;
    run_code(L, "value = 'global'\n"
                "function probe() local value = 1; G.other = 2; return G.value end\n"
                "result = probe()\n");
    lua_getglobal(L, "result");
    EXPECT_STREQ(lua_tostring(L, -1), "global");
    lua_getglobal(L, "other");
    EXPECT_EQ(lua_tonumber(L, -1), 2.0f);
    lua_pop(L, 2);
}

TEST_F(Debugger, ErrorReporterDebuggerLeavesNoHook) {
    const kvl::LuaDebugger debugger(L);
    EXPECT_TRUE(debugger.environment().empty());
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
