// The running cost of the Lua debug tools: Lua calls per second of a small
// recursive function with no hook, with a do-nothing count hook set through
// the bare Lua API (the least any hook costs), with the debugger's hook
// watching one line breakpoint in another file (mask 4), and with the Lua
// profiler recording every call and return, and with the remote debugger
// attached over a real connection on 127.0.0.1 (one breakpoint elsewhere)
// while its watcher thread listens on the suspend port.
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/debugger/lua_profiler.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr const char* FIB = "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                            "function calls(n) if n < 2 then return 1 end return 1 + calls(n - 1) + calls(n - 2) end\n";
constexpr int DEPTH = 15;

struct Script {
    Script() {
        luaL_loadbuffer(L, FIB, std::strlen(FIB), "@scripts/fib.lua");
        lua_call(L, 0, 0);
        lua_getglobal(L, "calls");
        lua_pushnumber(L, DEPTH);
        lua_call(L, 1, 1);
        calls_per_run = static_cast<int64_t>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    void run() {
        lua_getglobal(L, "fib");
        lua_pushnumber(L, DEPTH);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }

    kvl::LuaInterpreter interpreter{0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    int64_t calls_per_run = 0;
};

void do_nothing(lua_State*, lua_Debug*) {}

void BM_LuaCallsNoHook(benchmark::State& state) {
    Script script;
    for (auto _ : state)
        script.run();
    state.SetItemsProcessed(state.iterations() * script.calls_per_run);
}
BENCHMARK(BM_LuaCallsNoHook);

void BM_LuaCallsBareCountHook(benchmark::State& state) {
    Script script;
    lua_sethook(script.L, do_nothing, LUA_MASKCOUNT, 1);
    for (auto _ : state)
        script.run();
    lua_sethook(script.L, nullptr, 0, 0);
    state.SetItemsProcessed(state.iterations() * script.calls_per_run);
}
BENCHMARK(BM_LuaCallsBareCountHook);

void BM_LuaCallsLineBreakpointElsewhere(benchmark::State& state) {
    Script script;
    kvl::LuaDebugger debugger(script.L);
    debugger.add_breakpoint("scripts/other.lua", 1);
    for (auto _ : state)
        script.run();
    state.SetItemsProcessed(state.iterations() * script.calls_per_run);
}
BENCHMARK(BM_LuaCallsLineBreakpointElsewhere);

void BM_LuaCallsProfilerRecording(benchmark::State& state) {
    Script script;
    kvl::LuaProfiler profiler(script.L);
    // A positive peak time drops each frame instead of dumping it.
    profiler.start_recording();
    profiler.set_peak_time(1000.0f);
    for (auto _ : state) {
        script.run();
        profiler.end_frame();
    }
    profiler.set_recording(false);
    profiler.end_frame();
    state.SetItemsProcessed(state.iterations() * script.calls_per_run);
}
BENCHMARK(BM_LuaCallsProfilerRecording);

// A request port with the next two free on 127.0.0.1.
int32_t free_debugger_port() {
    const kvl::IpAddress loopback(0x7F000001u);
    for (int attempt = 0; attempt < 100; ++attempt) {
        kvl::Socket probe(0);
        kvl::SocketAddress bound;
        if (!probe.bind(kvl::SocketAddress(loopback, 0)) || !probe.local_address(bound) || bound.port > 65533)
            continue;
        probe.close();
        bool free = true;
        for (int32_t i = 0; i < 3 && free; ++i) {
            kvl::Socket s(0);
            free = s.bind(kvl::SocketAddress(loopback, bound.port + i));
        }
        if (free)
            return bound.port;
    }
    return 0;
}

void BM_LuaCallsRemoteDebuggerAttached(benchmark::State& state) {
    kvl::ThreadManager* threads = kvl::ThreadManager::instance();
    std::unique_ptr<kvl::ThreadManager> own_threads;
    if (!threads) {
        own_threads = std::make_unique<kvl::ThreadManager>("kvlMain");
        threads = own_threads.get();
    }
    Script script;
    kvl::LuaRemoteConnectionSettings settings;
    settings.request_port = free_debugger_port();
    std::unique_ptr<kvl::LuaRemoteConnection> connection;
    std::thread maker([&] { connection = std::make_unique<kvl::LuaRemoteConnection>(settings); });
    std::unique_ptr<kvl::Socket> clients[3];
    for (int32_t i = 0; i < 3; ++i) {
        for (int attempt = 0; attempt < 1000 && !clients[i]; ++attempt) {
            auto socket = std::make_unique<kvl::Socket>(0);
            if (socket->connect(kvl::SocketAddress(kvl::IpAddress(0x7F000001u), settings.request_port + i)))
                clients[i] = std::move(socket);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    maker.join();
    {
        kvl::LuaRemoteDebuggerImpl debugger(connection.get(), script.L, nullptr, 0, true);
        debugger.add_breakpoint("scripts/other.lua", 1);
        for (auto _ : state)
            script.run();
    }
    state.SetItemsProcessed(state.iterations() * script.calls_per_run);
}
BENCHMARK(BM_LuaCallsRemoteDebuggerAttached);

} // namespace

BENCHMARK_MAIN();
