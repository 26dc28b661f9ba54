#include "korvelx/script/remotedebugger/lua_remote_connection.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "platform/process/close_request.h"

#include <chrono>
#include <thread>
#include <vector>

namespace kvl {

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// Up to 100 ms for a client on the listener: one that connects is taken at once.
void accept_pause(Socket& listener) {
    std::vector<Socket*> read{&listener}, write, error;
    if (!select_sockets(read, write, error, true, 0, 100000))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

LuaRemoteConnection::LuaRemoteConnection(const LuaRemoteConnectionSettings& settings)
    : _handshake_limit_ms(settings.handshake_limit_ms) {
    log_inf << "[RemoteDebugger] Connecting to the debugger..." << std::endl;
    _event_listener = make_listener(settings.request_port + 1, settings.all_interfaces);
    _request_listener = make_listener(settings.request_port, settings.all_interfaces);
    _suspend_listener = make_listener(settings.request_port + 2, settings.all_interfaces);
    while (!accept_client()) {
        log_err << "[RemoteDebugger] [LuaRemoteConnection] Connection interrupted" << std::endl;
        disconnect_all();
    }
    if (closing()) {
        log_wrn << "[RemoteDebugger] Closing while waiting for the debugger" << std::endl;
        disconnect_all();
        return;
    }
    log_inf << "[RemoteDebugger] Connection ready." << std::endl;
}

LuaRemoteConnection::~LuaRemoteConnection() {
    log_inf << "[RemoteDebugger] Closing connection" << std::endl;
    _event_listener.reset();
    _request_listener.reset();
    _suspend_listener.reset();
    disconnect_all();
}

void LuaRemoteConnection::disconnect_all() {
    _suspend.disconnect();
    _event.disconnect();
    _request.disconnect();
}

bool LuaRemoteConnection::closing() { return platform::close_requested(); }

bool LuaRemoteConnection::receive_handshake(std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_handshake_limit_ms);
    for (;;) {
        if (_request.receive(text, false))
            return true;
        if (!_request.has_socket())
            return false;
        if (closing()) {
            disconnect_all();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            log_wrn << "[RemoteDebugger] No message from the debugger within " << _handshake_limit_ms
                    << " ms: going on without it" << std::endl;
            disconnect_all();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::unique_ptr<Socket> LuaRemoteConnection::make_listener(int32_t port, bool all_interfaces) {
    auto listener = std::make_unique<Socket>(0);
    KVL_CHECK_MSG(listener->set_blocking(false), "Cannot set nonblocking mode");
    const SocketAddress address(IpAddress(all_interfaces ? 0u : kLoopback), port);
    KVL_CHECK_MSG(listener->bind(address), "Cannot bind socket");
    KVL_CHECK_MSG(listener->listen(1), "Cannot listen on socket");
    return listener;
}

bool LuaRemoteConnection::accept_client() {
    // A close request ends the wait: the game then shuts down as usual.
    while (!_request.has_socket()) {
        _request.accept_from(*_request_listener);
        if (_request.has_socket())
            break;
        if (closing())
            return true;
        accept_pause(*_request_listener);
    }
    _request.send(PROTOCOL_VERSION, true);
    while (!_event.has_socket()) {
        _event.accept_from(*_event_listener);
        if (_event.has_socket())
            break;
        if (!_request.has_socket() || !_request.check_alive())
            return false;
        if (closing())
            return true;
        accept_pause(*_event_listener);
    }
    while (!_suspend.has_socket()) {
        _suspend.accept_from(*_suspend_listener);
        if (_suspend.has_socket())
            break;
        if (!_request.has_socket() || !_event.has_socket() || !_request.check_alive() ||
            !_event.check_alive())
            return false;
        if (closing())
            return true;
        accept_pause(*_suspend_listener);
    }
    return true;
}

} // namespace kvl
