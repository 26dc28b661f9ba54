// Remote-debugger requests: the bytes a debugger program sends on the request
// port, framed or not, served by a suspended debugger over a real Lua state
// and a real connection on 127.0.0.1. Each input ends with resume requests so
// that the script goes on. "exit" would end the process, so it is defused.
// One connection serves input after input, so no input waits for the
// connection's accept; after each, a marker line read back through the
// request channel shows that nothing of the input is left in it. An input
// that makes the debugger drop its client gets the next input a new
// connection. A connection that cannot be made fails the run.
//
// Each input gets a fresh state, so that nothing one input did to the script's
// values reaches the next. The state has the base library only (what the
// debugger's locals environment calls, plus a userdata and C functions among
// the globals); the full set of libraries made a third of each input's time.
// The script is compiled once and each state loads its byte code, which keeps
// the line information the breakpoints and listings need. The globals table
// is made at its full size before the base library fills it.
#include "fuzz_target.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"

#include "lauxlib.h"
#include "lualib.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view debugger_sources[] = {"script/remotedebugger/", "script/network/"};

const kvl::IpAddress kLoopback(0x7F000001u);

// Three consecutive ports free now, below the range the system hands out to
// outgoing connections: the listeners are remade after every input that made
// the debugger drop its client, and meanwhile a client of another process
// (fuzzing runs go side by side) could be given a port out of that range.
int32_t free_request_port() {
    static std::minstd_rand random(static_cast<uint32_t>(getpid()));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int32_t port = 10000 + static_cast<int32_t>(random() % 20000);
        bool free = true;
        for (int32_t i = 0; i < 3 && free; ++i) {
            kvl::Socket s(0);
            free = s.bind(kvl::SocketAddress(kLoopback, port + i));
        }
        if (free)
            return port;
    }
    return 0;
}

// The server thread opens its listeners while the client already tries: a
// refused attempt is retried soon, since a connection is remade after every
// input that made the debugger drop its client.
// Gives up when the server could not open its listeners.
std::unique_ptr<kvl::Socket> connect_client(int32_t port, const std::atomic<bool>& server_failed) {
    for (int attempt = 0; attempt < 40000 && !server_failed.load(); ++attempt) {
        auto socket = std::make_unique<kvl::Socket>(0);
        if (socket->connect(kvl::SocketAddress(kLoopback, port))) {
            // An input follows the last one's marker at once: no wait for the marker's acknowledgement.
            const int on = 1;
            setsockopt(socket->handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return socket;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return nullptr;
}

// Reads what the client has been sent (the socket does not block).
void drain(kvl::Socket& socket) {
    char buffer[65536];
    while (socket.read_bytes(buffer, sizeof buffer) > 0) {
    }
}

[[noreturn]] void debugger_fuzz_fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The server's connection and the debugger program's three sockets.
struct DebuggerLink {
    std::unique_ptr<kvl::LuaRemoteConnection> connection;
    std::unique_ptr<kvl::Socket> clients[3];

    bool usable() const { return connection && connection->is_complete(); }

    // A port can be taken between its probe and the listener's bind: the
    // connection is tried again on other ports.
    void make() {
        for (int attempt = 0; attempt < 20; ++attempt)
            if (try_make())
                return;
        debugger_fuzz_fail("cannot open the debugger's listeners");
    }

    bool try_make() {
        for (auto& client : clients)
            client.reset();
        connection.reset();
        kvl::LuaRemoteConnectionSettings settings;
        settings.request_port = free_request_port();
        if (settings.request_port == 0)
            debugger_fuzz_fail("no three free ports for the debugger connection");
        std::atomic<bool> server_failed{false};
        std::thread maker([&] {
            try {
                connection = std::make_unique<kvl::LuaRemoteConnection>(settings);
            } catch (const std::exception&) {
                server_failed = true;
            }
        });
        for (int32_t i = 0; i < 3 && !server_failed.load(); ++i)
            clients[i] = connect_client(settings.request_port + i, server_failed);
        // The maker returns only once all three are accepted; a client that
        // could not connect to a working server would leave it waiting, so
        // that fails at once.
        if (!server_failed.load())
            for (const auto& client : clients)
                if (!client)
                    debugger_fuzz_fail("cannot connect to the debugger's ports");
        maker.join();
        if (server_failed.load())
            return false;
        // The replies are drained after each input without waiting.
        clients[0]->set_blocking(false);
        clients[1]->set_blocking(false);
        if (!usable())
            debugger_fuzz_fail("the debugger connection is not complete");
        return true;
    }
};

DebuggerLink& debugger_link() {
    static DebuggerLink link;
    if (!link.usable())
        link.make();
    return link;
}

const char* const kSyncMarker = "kvl-fuzz-sync";

// Reads the request channel up to the marker line; false when the channel went.
bool read_to_marker(DebuggerLink& link) {
    const std::string line = std::string("\r\n") + kSyncMarker + "\r\n";
    link.clients[0]->write_bytes(line.data(), static_cast<int32_t>(line.size()));
    std::string text;
    while (link.connection->request().receive(text, true))
        if (text == kSyncMarker)
            return true;
    return false;
}

const char* const kScript = "local up = {1, 2, name = 'n'}\n"
                            "function f(a, s)\n"
                            "  local t = {a, s, inner = {up}}\n"
                            "  return t\n"
                            "end\n"
                            "proxy = newproxy(true)\n";

int append_chunk(lua_State*, const void* bytes, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The script's byte code with its debug information, made once.
const std::string& script_byte_code() {
    static const std::string code = [] {
        kvl::LuaInterpreter compiler(0, false, false, false, kvl::LUA_ALLOCATOR_PLAIN);
        lua_State* L = compiler.state();
        std::string dumped;
        if (luaL_loadbuffer(L, kScript, std::char_traits<char>::length(kScript), "fuzz.lua") != 0 ||
            lua_dump(L, append_chunk, &dumped, 0, 0) != 0)
            debugger_fuzz_fail("the debugged script does not compile");
        return dumped;
    }();
    return code;
}

// Room for the globals the base library and the script make: filled key by
// key, the table is reallocated and rehashed at every power of two.
constexpr int kGlobalsRoom = 64;

// Swaps the state's globals table for one with room for kGlobalsRoom keys,
// holding what the interpreter has put there already.
void make_globals_room(lua_State* L) {
    lua_createtable(L, 0, kGlobalsRoom);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_replace(L, LUA_GLOBALSINDEX);
}

// Breakpoint requests reach the process-wide manager; they are dropped after
// each input so that every input starts from the same breakpoints.
void forget_manager_breakpoints() {
    kvl::LuaRemoteDebugger& manager = kvl::LuaRemoteDebugger::instance();
    const std::vector<kvl::LuaLineBreakpoint> kept = manager.breakpoints();
    for (const kvl::LuaLineBreakpoint& breakpoint : kept)
        manager.remove_breakpoint(breakpoint.file, breakpoint.line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = bytes.find("exit"); at != std::string::npos; at = bytes.find("exit", at))
        bytes[at + 3] = 'T';
    for (std::size_t at = bytes.find(kSyncMarker); at != std::string::npos; at = bytes.find(kSyncMarker, at))
        bytes[at] = 'K';
    std::string ending;
    for (int i = 0; i < 8; ++i)
        ending += "\r\nresume";
    bytes += ending + "\r\n";

    DebuggerLink& link = debugger_link();
    const std::string& code = script_byte_code();
    kvl::LuaInterpreter interpreter(0, false, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    make_globals_room(L);
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    if (luaL_loadbuffer(L, code.data(), code.size(), "fuzz.lua") != 0)
        debugger_fuzz_fail("the debugged script does not load");
    lua_call(L, 0, 0);

    // The client's bytes are all there before the stop reads them.
    link.clients[0]->write_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    kvl_fuzz::expect_error_or_success({debugger_sources}, [&] {
        kvl::LuaRemoteDebuggerImpl debugger(link.connection.get(), L, nullptr, 0, false);
        debugger.add_breakpoint("fuzz.lua", 4);
        lua_getglobal(L, "f");
        lua_pushnumber(L, 1);
        lua_pushstring(L, "x");
        if (lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
    });
    // Requests the stop did not read are dropped here, not served to the next input.
    if (link.usable() && !read_to_marker(link))
        link.connection.reset();
    if (link.usable()) {
        // The event channel is not checked for the stop's report: its small
        // writes may wait on the peer's delayed acknowledgement and arrive with
        // the next input.
        drain(*link.clients[0]);
        drain(*link.clients[1]);
    }
    forget_manager_breakpoints();
    return 0;
}
