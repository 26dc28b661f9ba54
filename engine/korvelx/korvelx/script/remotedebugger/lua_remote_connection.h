#pragma once
// The remote debugger's connection: listeners on three consecutive ports
// (requests, events, suspend), a debugger program connecting all three in
// the order request, event, suspend, and the protocol version sent on the
// request channel. Made and used by the debugged thread; the suspend channel
// alone is read by the debugger's watcher thread.
#include "korvelx/script/network/network_api.h"
#include "korvelx/script/remotedebugger/debugger_channel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvl {

struct LuaRemoteConnectionSettings {
    // The request port; events and suspend take the next two.
    int32_t request_port = 20251;
    // False binds the listeners to 127.0.0.1 only.
    bool all_interfaces = false;
    // How long the debugger program may take with each message of the
    // handshake before the game goes on without it.
    int32_t handshake_limit_ms = 30000;
};

class LuaRemoteConnection {
public:
    static constexpr const char* PROTOCOL_VERSION = "1.5";

    // Returns once a client has connected all three ports, or at a close
    // request (SIGINT, SIGTERM), which leaves the connection incomplete;
    // waits without limit otherwise. A client that drops a connection before
    // the set-up is complete is let go and the wait starts again. A port that
    // cannot be listened on throws.
    explicit LuaRemoteConnection(const LuaRemoteConnectionSettings& settings = {});
    ~LuaRemoteConnection();
    LuaRemoteConnection(const LuaRemoteConnection&) = delete;
    LuaRemoteConnection& operator=(const LuaRemoteConnection&) = delete;

    bool is_complete() const {
        return _request.has_socket() && _event.has_socket() && _suspend.has_socket();
    }

    // The next message of the handshake on the request channel. False when
    // the channel is lost, at a close request, or when nothing arrives within
    // the handshake limit (logged as a warning); the connection is then
    // closed.
    bool receive_handshake(std::string& text);

    DebuggerChannel& request() { return _request; }
    DebuggerChannel& event() { return _event; }
    DebuggerChannel& suspend() { return _suspend; }

private:
    std::unique_ptr<Socket> make_listener(int32_t port, bool all_interfaces);
    // One try at the set-up: false when the client dropped an earlier
    // connection while a later one was awaited.
    bool accept_client();
    // True once a close request has come: the waits end.
    bool closing();
    void disconnect_all();

    int32_t _handshake_limit_ms = 30000;
    DebuggerChannel _request{"Request"};
    DebuggerChannel _event{"Event"};
    DebuggerChannel _suspend{"Suspsend"};
    NetworkApi _network;
    std::unique_ptr<Socket> _event_listener;
    std::unique_ptr<Socket> _request_listener;
    std::unique_ptr<Socket> _suspend_listener;
};

} // namespace kvl
