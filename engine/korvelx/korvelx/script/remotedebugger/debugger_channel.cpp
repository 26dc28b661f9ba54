#include "korvelx/script/remotedebugger/debugger_channel.h"

#include "korvelx/script/remotedebugger/debugger_framing.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace kvl {

namespace {

// A queue's storage larger than this is given back once the queue is empty.
constexpr std::size_t kKeptQueueBytes = std::size_t(1) << 20;

} // namespace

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
    _buffer_start = 0;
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
    _buffer_start = 0;
    _buffer_pos = 0;
    forget_queue();
}

void DebuggerChannel::forget_queue() {
    _out.clear();
    if (_out.capacity() > kKeptQueueBytes)
        std::string().swap(_out);
    _out_sent = 0;
    _ends.clear();
    _ends_sent = 0;
}

void DebuggerChannel::send_parts(std::initializer_list<std::string_view> parts, bool wait) {
    if (!_socket)
        return;
    // The parts are joined first and framed together: framing maps each
    // byte alone, and a zero byte ends the message whichever part holds it.
    const std::size_t start = _out.size();
    for (const std::string_view part : parts)
        _out.append(part);
    frame_appended_text(_out, start);
    _out += "\r\n";
    _ends.push_back(_out.size());
    if (_gathering == 0)
        flush(wait);
}

void DebuggerChannel::flush(bool wait) {
    while (_out_sent < _out.size() && _socket) {
        const std::size_t left = std::min<std::size_t>(_out.size() - _out_sent, std::numeric_limits<int32_t>::max());
        const int32_t sent = _socket->write_bytes(_out.data() + _out_sent, static_cast<int32_t>(left));
        if (sent < 0) {
            if (Socket::would_block()) {
                if (!wait) {
                    // The sent front is dropped once it is most of the storage.
                    if (_out_sent > _out.size() / 2) {
                        _out.erase(0, _out_sent);
                        _ends.erase(_ends.begin(), _ends.begin() + static_cast<std::ptrdiff_t>(_ends_sent));
                        for (std::size_t& end : _ends)
                            end -= _out_sent;
                        _ends_sent = 0;
                        _out_sent = 0;
                    }
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            disconnect();
            return;
        }
        _out_sent += static_cast<std::size_t>(sent);
        while (_ends_sent < _ends.size() && _ends[_ends_sent] <= _out_sent)
            ++_ends_sent;
    }
    if (_out_sent == _out.size())
        forget_queue();
}

bool DebuggerChannel::take_message(std::string& text) {
    // A message ends at the first CR LF after the bytes already taken.
    const char* const first = _buffer + _buffer_start;
    const char* const last = _buffer + _buffer_pos;
    for (const char* at = first + 1; at < last;) {
        const char* line_feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(last - at)));
        if (!line_feed)
            return false;
        if (line_feed[-1] == '\r') {
            unframe_debugger_message(first, static_cast<int>(line_feed - 1 - first), text);
            _buffer_start = static_cast<int32_t>(line_feed + 1 - _buffer);
            if (_buffer_start == _buffer_pos)
                _buffer_start = _buffer_pos = 0;
            return true;
        }
        at = line_feed + 1;
    }
    return false;
}

void DebuggerChannel::compact() {
    if (_buffer_start == 0)
        return;
    const int32_t rest = _buffer_pos - _buffer_start;
    std::memmove(_buffer, _buffer + _buffer_start, static_cast<std::size_t>(rest));
    _buffer_start = 0;
    _buffer_pos = rest;
}

bool DebuggerChannel::check_alive() {
    compact();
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
        // Messages are taken from the buffer's front without moving the rest;
        // the rest moves only when more must be read.
        compact();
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
