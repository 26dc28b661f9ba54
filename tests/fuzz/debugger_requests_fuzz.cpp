// Remote-debugger requests: the bytes a debugger program sends on the request
// port, framed or not, served by a suspended debugger over a real Lua state
// and a real connection on 127.0.0.1. Each input ends with resume requests so
// that the script goes on. "exit" would end the process, so it is defused.
// One connection serves input after input, so no input waits for the
// connection's accept; after each, a marker line read back through the
// request channel shows that nothing of the input is left in it, and a marker
// sent on both reply channels shows that the program read all the replies.
// An input that makes the debugger drop its client gets the next input a new
// connection (and debugger). A connection that cannot be made fails the run.
//
// One Lua state and one debugger serve every input too, since making them
// cost most of an input's time. What an input can change does not outlive it:
// - requests write only to locals (made afresh by each call of f) and to
//   tables reachable from the stack's locals, upvalues and the globals. Each
//   input runs the script's chunk, compiled once, on a fresh copy of the
//   globals in which every table reachable from them is copied too; the
//   tables the state was made with are never shown to the debugger;
// - the debugger's stepping mode and stop reason go back by the "resume"
//   the program would send, its stack model is cleared, and breakpoints that
//   "set" requests added to the process's debugger are removed;
// - a full collection ends each input, so its garbage is gone before the
//   next and libFuzzer sees as many frees as allocations.
// The replay program checks this: after every input it serves a probe input
// that lists the stack and the globals, and its replies must equal those of
// the probe served before any input.
#include "fuzz_target.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"

#include "lauxlib.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The replay program renames the entry point by a macro; only there is the
// probe afforded.
#ifdef LLVMFuzzerTestOneInput
#define KVL_FUZZ_DEBUGGER_PROBE 1
#endif

namespace kvl_fuzz_debugger {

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
        if (socket->connect(kvl::SocketAddress(kLoopback, port))) {
            // An input follows the last one's marker at once: no wait for the marker's acknowledgement.
            const int on = 1;
            setsockopt(socket->handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return socket;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
}

[[noreturn]] void debugger_fuzz_fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

const char* const kSyncMarker = "kvl-fuzz-sync";

// The server's connection and the debugger program's three sockets.
struct DebuggerLink {
    std::unique_ptr<kvl::LuaRemoteConnection> connection;
    std::unique_ptr<kvl::Socket> clients[3];

    bool usable() const { return connection && connection->is_complete(); }

    void make() {
        for (auto& client : clients)
            client.reset();
        connection.reset();
        kvl::LuaRemoteConnectionSettings settings;
        settings.request_port = request_port();
        if (settings.request_port == 0)
            debugger_fuzz_fail("no three free ports for the debugger connection");
        std::thread maker([&] { connection = std::make_unique<kvl::LuaRemoteConnection>(settings); });
        for (int32_t i = 0; i < 3; ++i)
            clients[i] = connect_client(settings.request_port + i);
        // The maker returns only once all three are accepted; a client that
        // could not connect would leave it waiting, so that fails at once.
        for (const auto& client : clients)
            if (!client)
                debugger_fuzz_fail("cannot connect to the debugger's ports");
        maker.join();
        if (!usable())
            debugger_fuzz_fail("the debugger connection is not complete");
        // The program reads the protocol version first, as a debugger program does.
        const std::string greeting = std::string(kvl::LuaRemoteConnection::PROTOCOL_VERSION) + "\r\n";
        std::string got;
        char byte = 0;
        while (got.size() < greeting.size() && clients[0]->read_bytes(&byte, 1) == 1)
            got += byte;
        if (got != greeting)
            debugger_fuzz_fail("the debugger connection did not send its protocol version");
    }

    // Reads the request channel up to the marker line; false when the channel went.
    bool read_to_marker() {
        const std::string line = std::string("\r\n") + kSyncMarker + "\r\n";
        clients[0]->write_bytes(line.data(), static_cast<int32_t>(line.size()));
        std::string text;
        while (connection->request().receive(text, true))
            if (text == kSyncMarker)
                return true;
        return false;
    }

    // The marker sent on the channel; what the program reads before it
    // arrives is appended to replies. False when the channel went.
    bool read_replies(kvl::DebuggerChannel& channel, kvl::Socket& client, std::string& replies) {
        channel.send(kSyncMarker, true);
        if (!channel.has_socket())
            return false;
        const std::string end = std::string(kSyncMarker) + "\r\n";
        std::string got;
        char buffer[65536];
        while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
            const int32_t count = client.read_bytes(buffer, sizeof buffer);
            if (count <= 0)
                return false;
            got.append(buffer, static_cast<std::size_t>(count));
        }
        replies += got.substr(0, got.size() - end.size());
        return true;
    }
};

DebuggerLink& debugger_link() {
    static DebuggerLink link;
    return link;
}

const char* const kScript = "local up = {1, 2, name = 'n'}\n"
                            "function f(a, s)\n"
                            "  local t = {a, s, inner = {up}}\n"
                            "  return t\n"
                            "end\n";

// The debugged state, made once, with its debugger and the script's chunk.
class DebuggedState {
public:
    DebuggedState() {
        lua_settop(L, 0);
        if (luaL_loadbuffer(L, kScript, std::char_traits<char>::length(kScript), "fuzz.lua") != 0)
            debugger_fuzz_fail("the debugged script does not load");
        _chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    lua_State* state() const { return L; }

    // A debugger for the link's connection, made anew with the connection,
    // on the state's own globals: its locals environment sets two of them,
    // which every input's copy then holds too.
    void attach(kvl::LuaRemoteConnection* connection) {
        if (_debugger && _connection == connection)
            return;
        _debugger.reset();
        _debugger = std::make_unique<kvl::LuaRemoteDebuggerImpl>(connection, L, nullptr, 0, false);
        _debugger->add_breakpoint("fuzz.lua", 4);
        _connection = connection;
        if (_pristine == LUA_NOREF) {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
            _pristine = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }

    void forget_debugger() {
        _debugger.reset();
        _connection = nullptr;
    }

    // The chunk run on a fresh copy of the globals, which stays the state's
    // globals until end_input.
    void begin_input() {
        lua_settop(L, 0);
        lua_newtable(L);
        const int copies = lua_gettop(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        push_copy(lua_gettop(L), copies);
        lua_replace(L, LUA_GLOBALSINDEX);
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_REGISTRYINDEX, _chunk);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_setfenv(L, -2);
        lua_call(L, 0, 0);
    }

    // The state's own globals back, the debugger as a resume leaves it, and
    // the input's garbage collected.
    void end_input() {
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_REGISTRYINDEX, _pristine);
        lua_rawgeti(L, LUA_REGISTRYINDEX, _chunk);
        lua_pushvalue(L, -2);
        lua_setfenv(L, -2);
        lua_pop(L, 1);
        lua_replace(L, LUA_GLOBALSINDEX);
        if (_debugger) {
            std::string reply;
            _debugger->serve_request("resume", reply);
            _debugger->clear_stack();
        }
        kvl::LuaRemoteDebugger& manager = kvl::LuaRemoteDebugger::instance();
        const std::vector<kvl::LuaLineBreakpoint> added = manager.breakpoints();
        for (const kvl::LuaLineBreakpoint& breakpoint : added)
            manager.remove_breakpoint(breakpoint.file, breakpoint.line);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }

private:
    // Pushes a copy of the table at index: the same keys, metatable and
    // values, but every table among the values copied too, each once
    // (copies maps a table to its copy), so shared tables and cycles stay so.
    void push_copy(int table, int copies) {
        if (!lua_checkstack(L, 6))
            debugger_fuzz_fail("the globals nest too deep to copy");
        lua_pushvalue(L, table);
        lua_rawget(L, copies);
        if (!lua_isnil(L, -1))
            return;
        lua_pop(L, 1);
        lua_newtable(L);
        const int copy = lua_gettop(L);
        if (lua_getmetatable(L, table))
            lua_setmetatable(L, copy);
        lua_pushvalue(L, table);
        lua_pushvalue(L, copy);
        lua_rawset(L, copies);
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (lua_istable(L, -1)) {
                push_copy(lua_gettop(L), copies);
                lua_replace(L, -2);
            }
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, copy);
        }
    }

    kvl::LuaInterpreter _interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = _interpreter.state();
    int _chunk = LUA_NOREF;
    int _pristine = LUA_NOREF; // the state's own globals, which every input copies
    std::unique_ptr<kvl::LuaRemoteDebuggerImpl> _debugger;
    kvl::LuaRemoteConnection* _connection = nullptr;
};

DebuggedState& debugged_state() {
    static DebuggedState debugged;
    return debugged;
}

// Serves one input at the script's breakpoint; replies gets what the
// debugger program received on the request and event channels.
void serve_input(std::string bytes, std::string& replies) {
    for (std::size_t at = bytes.find("exit"); at != std::string::npos; at = bytes.find("exit", at))
        bytes[at + 3] = 'T';
    for (std::size_t at = bytes.find(kSyncMarker); at != std::string::npos; at = bytes.find(kSyncMarker, at))
        bytes[at] = 'K';
    for (int i = 0; i < 8; ++i)
        bytes += "\r\nresume";
    bytes += "\r\n";

    DebuggerLink& link = debugger_link();
    DebuggedState& debugged = debugged_state();
    if (!link.usable()) {
        debugged.forget_debugger();
        link.make();
    }
    debugged.attach(link.connection.get());
    debugged.begin_input();
    lua_State* L = debugged.state();

    // The client's bytes are all there before the stop reads them.
    link.clients[0]->write_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    kvl_fuzz::expect_error_or_success([&] {
        lua_getglobal(L, "f");
        lua_pushnumber(L, 1);
        lua_pushstring(L, "x");
        if (lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
    });
    debugged.end_input();
    // Requests the stop did not read are dropped here, not served to the next input.
    if (link.usable() && !link.read_to_marker())
        link.connection.reset();
    if (link.usable() && !link.read_replies(link.connection->request(), *link.clients[0], replies))
        link.connection.reset();
    if (link.usable() && !link.read_replies(link.connection->event(), *link.clients[1], replies))
        link.connection.reset();
}

#ifdef KVL_FUZZ_DEBUGGER_PROBE
// Lists the stack, the tables the locals and upvalues hold, the globals and
// the first tables among them.
std::string probe_input() {
    std::string probe = "stack\r\n";
    for (int id = 1; id <= 40; ++id)
        probe += "children@" + std::to_string(id) + "\r\nrefresh@" + std::to_string(id) + "\r\n";
    return probe;
}

void check_probe() {
    static const std::string first = [] {
        std::string replies;
        serve_input(probe_input(), replies);
        return replies;
    }();
    std::string replies;
    serve_input(probe_input(), replies);
    if (replies != first) {
        std::fprintf(stderr, "the debugger answers the probe differently after the input:\n--- before\n%s\n--- after\n%s\n",
                     first.c_str(), replies.c_str());
        std::abort();
    }
}
#endif

} // namespace kvl_fuzz_debugger

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
#ifdef KVL_FUZZ_DEBUGGER_PROBE
    kvl_fuzz_debugger::check_probe();
#endif
    std::string replies;
    kvl_fuzz_debugger::serve_input(std::string(reinterpret_cast<const char*>(data), size), replies);
#ifdef KVL_FUZZ_DEBUGGER_PROBE
    kvl_fuzz_debugger::check_probe();
#endif
    return 0;
}
