// Remote calls per second between two processes: bursts of 64 ordered calls
// from a server's script to a client process, each burst answered by one
// call back once its last call arrived, beside the same 64 calls made to a
// plain Lua function.
#include "bench_network_support.h"

#include "network/network.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kBurst = 64;

const char* const kDeclarations = R"(<network>
  <rpc>
    <message name="count" delivery="ordered"><param type="int" name="n" min="0" max="1000"/></message>
    <message name="ack" delivery="ordered"><param type="int" name="n" min="0" max="1000000"/></message>
  </rpc>
</network>)";

bool run_lua(lua_State* L, const std::string& code) {
    const bool ok = luaL_dostring(L, code.c_str()) == 0;
    lua_settop(L, 0);
    return ok;
}

double lua_number(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// One process's session: the layer's user, a script state with the Network
// global, and the declarations above.
struct Session {
    Session(const std::string& folder, uint32_t user) {
        setenv("KVL_STEAM_ROOT", (folder + "/root").c_str(), 1);
        setenv("KVL_STEAM_USER", std::to_string(user).c_str(), 1);
        started = SteamAPI_Init();
        kvl::script::bind_value_classes(L);
        network = std::make_unique<Network>(clock);
        std::ofstream(folder + "/network.xml") << kDeclarations;
        network->load_network_xml(folder + "/network.xml");
        network->push(L);
        lua_setglobal(L, "Network");
    }
    ~Session() {
        run_lua(L, "Network = nil receiver = nil peer = nil collectgarbage()");
        network.reset();
        SteamAPI_Shutdown();
    }
    void frame() {
        SteamAPI_RunCallbacks();
        network->update();
    }

    bool started = false;
    kvl_bench::SteadyClock clock;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<Network> network;
};

std::string id_text(uint32_t user) { return std::to_string(platform::steam::user_id(user)); }

// The client: counts calls and answers the last of each burst.
void run_client(const std::string& folder, int ready) {
    Session session(folder, 2);
    const bool ok = session.started && run_lua(session.L, R"(got = 0
        receiver = {}
        function receiver:count(n, sender) got = got + 1 if n == 0 then sender:ack(got) end end
        peer = Network:handshake(")" + id_text(1) + R"(", 7)
        Network:set_receiver("", receiver)
        Network:set_client(peer, false))");
    if (!kvl_bench::ChildProcess::tell(ready, ok ? 1 : 0) || !ok)
        return;
    for (;;) {
        session.frame();
        usleep(50);
    }
}

void Rpc_Burst64(benchmark::State& state) {
    char pattern[] = "/tmp/kvl-rpc-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "";
    kvl_bench::ChildProcess client([&](int ready) { run_client(folder, ready); });
    {
        Session server(folder, 1);
        const bool ok = client.value() == 1 && server.started &&
                        run_lua(server.L, R"(acks = 0
            receiver = {}
            function receiver:ack(n) acks = acks + 1 end
            Network:bind(7, receiver)
            Network:set_server(false)
            peer = Network:handshake(")" + id_text(2) + R"(", 7)
            Network:add_client(peer)
            function burst() for n = )" + std::to_string(kBurst) + R"(, 1, -1 do peer:count(n - 1) end end)");
        if (!ok) {
            state.SkipWithError("no client process or session");
        } else {
            for (auto _ : state) {
                const double wanted = lua_number(server.L, "acks") + 1;
                run_lua(server.L, "burst()");
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (lua_number(server.L, "acks") < wanted) {
                    server.frame();
                    if (std::chrono::steady_clock::now() > limit) {
                        state.SkipWithError("a burst was not answered in 20 s");
                        break;
                    }
                }
            }
            state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void PlainLua_Burst64(benchmark::State& state) {
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    run_lua(L, R"(got = 0
        receiver = {}
        function receiver:count(n) got = got + 1 end
        function burst() for n = )" + std::to_string(kBurst) + R"(, 1, -1 do receiver:count(n - 1) end end)");
    for (auto _ : state)
        run_lua(L, "burst()");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

} // namespace

BENCHMARK(Rpc_Burst64)->UseRealTime();
BENCHMARK(PlainLua_Burst64);

BENCHMARK_MAIN();
