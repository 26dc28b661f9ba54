#include "console_test_client.h"

#include <gtest/gtest.h>

namespace kvl::test {

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> frame(uint32_t kind, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    put_u32(out, kind);
    put_u32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> command_frame(const std::string& line) {
    std::vector<uint8_t> payload;
    put_u32(payload, static_cast<uint32_t>(line.size()));
    payload.insert(payload.end(), line.begin(), line.end());
    return frame(1, payload);
}

ConsoleTestClient::ConsoleTestClient(int32_t port) {
    EXPECT_TRUE(_socket.connect(SocketAddress(IpAddress(0x7F000001u), port)));
}

bool ConsoleTestClient::send(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int32_t n = _socket.write_bytes(bytes.data() + done, static_cast<int32_t>(bytes.size() - done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

static uint32_t get_u32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool ConsoleTestClient::poll(int wait_ms) {
    if (_closed)
        return false;
    bool first = true;
    for (;;) {
        std::vector<Socket*> read{&_socket}, write, error;
        if (!select_sockets(read, write, error, true, 0, first ? wait_ms * 1000 : 0) || read.empty())
            break;
        first = false;
        uint8_t buffer[65536];
        const int32_t n = _socket.read_bytes(buffer, sizeof(buffer));
        if (n <= 0) {
            _closed = true;
            break;
        }
        _buffer.insert(_buffer.end(), buffer, buffer + n);
    }
    std::size_t pos = 0;
    while (_buffer.size() - pos >= 8) {
        const uint32_t kind = get_u32(&_buffer[pos]);
        const uint32_t length = get_u32(&_buffer[pos + 4]);
        if (_buffer.size() - pos - 8 < length)
            break;
        const uint8_t* p = &_buffer[pos + 8];
        ConsoleChunk chunk;
        chunk.kind = kind;
        const uint32_t name_length = get_u32(p);
        chunk.channel.assign(reinterpret_cast<const char*>(p + 4), name_length);
        const uint32_t line_length = get_u32(p + 4 + name_length);
        chunk.line.assign(reinterpret_cast<const char*>(p + 8 + name_length), line_length);
        EXPECT_EQ(length, 8 + name_length + line_length);
        _chunks.push_back(chunk);
        pos += 8 + length;
    }
    _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    return !_closed;
}

bool ConsoleTestClient::has(const std::string& channel, const std::string& line) const {
    for (const ConsoleChunk& c : _chunks)
        if (c.channel == channel && c.line == line)
            return true;
    return false;
}

} // namespace kvl::test
