// Remote-debugger requests: the bytes a debugger program sends on the request
// port, framed or not, served by a suspended debugger over a real Lua state
// and a real connection on 127.0.0.1. Each input gets a fresh connection; it
// ends with resume requests so that the script goes on. "exit" would end the
// process, so it is defused.
#include "fuzz_target.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"

#include "lauxlib.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

const kvl::IpAddress kLoopback(0x7F000001u);

int32_t request_port() {
    static const int32_t port = [] {
        for (int attempt = 0; attempt < 100; ++attempt) {
            kvl::Socket probe(0);
            kvl::SocketAddress bound;
            if (!probe.bind(kvl::SocketAddress(kLoopback, 0)) || !probe.local_address(bound) || bound.port > 65533)
                continue;
            probe.close();
            bool free = true;
            for (int32_t i = 0; i < 3 && free; ++i) {
                kvl::Socket s(0);
                free = s.bind(kvl::SocketAddress(kLoopback, bound.port + i));
            }
            if (free)
                return bound.port;
        }
        return 0;
    }();
    return port;
}

std::unique_ptr<kvl::Socket> connect_client(int32_t port) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto socket = std::make_unique<kvl::Socket>(0);
        if (socket->connect(kvl::SocketAddress(kLoopback, port)))
            return socket;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
}

void drain(kvl::Socket& socket) {
    socket.set_blocking(false);
    char buffer[65536];
    while (socket.read_bytes(buffer, sizeof buffer) > 0) {
    }
}

const char* const kScript = "local up = {1, 2, name = 'n'}\n"
                            "function f(a, s)\n"
                            "  local t = {a, s, inner = {up}}\n"
                            "  return t\n"
                            "end\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192 || request_port() == 0)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = bytes.find("exit"); at != std::string::npos; at = bytes.find("exit", at))
        bytes[at + 3] = 'T';
    std::string ending;
    for (int i = 0; i < 8; ++i)
        ending += "\r\nresume";
    bytes += ending + "\r\n";

    kvl::LuaRemoteConnectionSettings settings;
    settings.request_port = request_port();
    std::unique_ptr<kvl::LuaRemoteConnection> connection;
    std::thread maker([&] { connection = std::make_unique<kvl::LuaRemoteConnection>(settings); });
    std::unique_ptr<kvl::Socket> clients[3];
    for (int32_t i = 0; i < 3; ++i)
        clients[i] = connect_client(settings.request_port + i);
    maker.join();
    for (const auto& client : clients)
        if (!client)
            return 0;

    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    if (luaL_loadbuffer(L, kScript, std::char_traits<char>::length(kScript), "fuzz.lua") != 0)
        return 0;
    lua_call(L, 0, 0);

    // The client's bytes are all there before the stop reads them.
    clients[0]->write_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    kvl_fuzz::expect_error_or_success([&] {
        kvl::LuaRemoteDebuggerImpl debugger(connection.get(), L, nullptr, 0, false);
        debugger.add_breakpoint("fuzz.lua", 4);
        lua_getglobal(L, "f");
        lua_pushnumber(L, 1);
        lua_pushstring(L, "x");
        if (lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
    });
    drain(*clients[0]);
    drain(*clients[1]);
    return 0;
}
