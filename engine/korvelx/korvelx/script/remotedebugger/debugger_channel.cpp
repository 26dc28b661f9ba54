#include "korvelx/script/remotedebugger/debugger_channel.h"

#include "korvelx/script/remotedebugger/debugger_framing.h"
#include "korvelx/utility/log.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace kvl {

DebuggerChannel::DebuggerChannel(std::string name) : _name(std::move(name)) {}

DebuggerChannel::~DebuggerChannel() { disconnect(); }

void DebuggerChannel::accept_from(Socket& listener) {
    SocketAddress peer;
    std::unique_ptr<Socket> accepted(listener.accept(peer));
    if (!accepted) {
        if (!Socket::would_block())
            log_err << "[RemoteDebugger] Problem when listening on the " << _name << " port" << std::endl;
        return;
    }
    // Accepted sockets do not inherit non-blocking mode here.
    if (!accepted->set_blocking(false)) {
        log_err << "[RemoteDebugger] Cannot set nonblocking mode" << std::endl;
        return;
    }
    _socket = std::move(accepted);
    _buffer_pos = 0;
    _connected.store(true, std::memory_order_release);
    log_inf << "[RemoteDebugger] New connection: " << peer.to_string() << std::endl;
}

void DebuggerChannel::disconnect() {
    _connected.store(false, std::memory_order_release);
    if (_socket) {
        _socket->close();
        _socket.reset();
    }
    _buffer_pos = 0;
    _queue.clear();
}

void DebuggerChannel::send(const std::string& text, bool wait) {
    if (!_socket)
        return;
    _queue.push_back(frame_debugger_message(text));
    flush(wait);
}

void DebuggerChannel::flush(bool wait) {
    while (!_queue.empty() && _socket) {
        std::string& front = _queue.front();
        const int32_t sent = _socket->write_bytes(front.data(), static_cast<int32_t>(front.size()));
        if (sent < 0) {
            if (Socket::would_block()) {
                if (!wait)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            disconnect();
            return;
        }
        if (static_cast<std::size_t>(sent) >= front.size())
            _queue.pop_front();
        else
            front.erase(0, static_cast<std::size_t>(sent));
    }
}

bool DebuggerChannel::take_message(std::string& text) {
    for (int32_t i = 0; i + 1 < _buffer_pos; ++i) {
        if (_buffer[i] == '\r' && _buffer[i + 1] == '\n') {
            text = unframe_debugger_message(_buffer, i);
            const int32_t rest = _buffer_pos - (i + 2);
            std::memmove(_buffer, _buffer + i + 2, static_cast<std::size_t>(rest));
            _buffer_pos = rest;
            return true;
        }
    }
    return false;
}

bool DebuggerChannel::check_alive() {
    if (!_socket || _buffer_pos >= BUFFER_SIZE)
        return _socket != nullptr;
    const int32_t got = _socket->read_bytes(_buffer + _buffer_pos, BUFFER_SIZE - _buffer_pos);
    if (got == 0 || (got < 0 && !Socket::would_block()))
        disconnect();
    else if (got > 0)
        _buffer_pos += got;
    return _socket != nullptr;
}

bool DebuggerChannel::receive(std::string& text, bool wait) {
    for (;;) {
        if (!_socket)
            return false;
        if (take_message(text))
            return true;
        const int32_t got = _socket->read_bytes(_buffer + _buffer_pos, BUFFER_SIZE - _buffer_pos);
        if (got == 0) {
            disconnect();
            continue;
        }
        if (got < 0) {
            if (!Socket::would_block()) {
                disconnect();
                continue;
            }
            if (!wait)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        _buffer_pos += got;
        if (_buffer_pos < BUFFER_SIZE)
            continue;
        // A full buffer may still end in complete messages; only a line that
        // does not fit is a fault of the peer, which is then dropped.
        if (take_message(text))
            return true;
        log_err << "[RemoteDebugger] Line too long on the " << _name << " channel; connection dropped" << std::endl;
        disconnect();
        return false;
    }
}

} // namespace kvl
