#include "korvelx/utility/console/console_connection.h"

#include <cstring>

namespace kvl {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void put_string(std::vector<uint8_t>& out, const std::string& text) {
    put_u32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

ConsoleConnection::ConsoleConnection(std::unique_ptr<Socket> socket, const SocketAddress& peer)
    : _socket(std::move(socket)), _peer(peer) {}

void ConsoleConnection::append_received(const uint8_t* data, std::size_t size) {
    _received.insert(_received.end(), data, data + size);
}

uint32_t ConsoleConnection::take_u32() {
    const uint8_t* p = _received.data() + _read_pos;
    _read_pos += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Parsed bytes are dropped from the front now and then, not per chunk.
void ConsoleConnection::compact() {
    if (_read_pos == _received.size()) {
        _received.clear();
        _read_pos = 0;
    } else if (_read_pos > 4096 && _read_pos * 2 > _received.size()) {
        _received.erase(_received.begin(), _received.begin() + static_cast<std::ptrdiff_t>(_read_pos));
        _read_pos = 0;
    }
}

ConsoleConnection::Chunk ConsoleConnection::next_chunk(std::string& command) {
    if (_kind < 0) {
        if (received_size() < 8)
            return Chunk::incomplete;
        _kind = take_u32();
        _length = take_u32();
        if (_length > max_chunk_payload)
            return Chunk::malformed;
    }
    if (received_size() < _length)
        return Chunk::incomplete;

    const uint32_t kind = static_cast<uint32_t>(_kind);
    const uint32_t length = _length;
    _kind = -1;
    Chunk result = Chunk::unknown;
    if (kind == kind_command) {
        // The payload is exactly one string: its count and its bytes.
        if (length < 4)
            return Chunk::malformed;
        const uint32_t count = take_u32();
        if (count != length - 4)
            return Chunk::malformed;
        command.assign(reinterpret_cast<const char*>(_received.data() + _read_pos), count);
        _read_pos += count;
        result = Chunk::command;
    } else if (kind == kind_keep_alive) {
        if (length != 0)
            return Chunk::malformed;
        result = Chunk::keep_alive;
    } else {
        _read_pos += length;
    }
    compact();
    return result;
}

bool ConsoleConnection::append_line(const std::string& channel, const std::string& line) {
    const std::size_t payload = 8 + channel.size() + line.size();
    if (pending_send() + 8 + payload > max_send_buffer)
        return false;
    put_u32(_send, kind_log_line);
    const std::size_t length_offset = _send.size();
    put_u32(_send, 1234); // placeholder, overwritten once the payload is in
    put_string(_send, channel);
    put_string(_send, line);
    const uint32_t length = static_cast<uint32_t>(_send.size() - length_offset - 4);
    const uint8_t bytes[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    std::memcpy(_send.data() + length_offset, bytes, 4);
    return true;
}

// Sent bytes are dropped from the front now and then, not per send.
void ConsoleConnection::consume_sent(std::size_t count) {
    _send_pos += count;
    if (_send_pos == _send.size()) {
        _send.clear();
        _send_pos = 0;
    } else if (_send_pos > 65536 && _send_pos * 2 > _send.size()) {
        _send.erase(_send.begin(), _send.begin() + static_cast<std::ptrdiff_t>(_send_pos));
        _send_pos = 0;
    }
}

void ConsoleConnection::drop_pending_send() {
    _send.clear();
    _send.shrink_to_fit();
    _send_pos = 0;
}

} // namespace kvl
