#pragma once
// One console client: its socket, the bytes it sent that are not yet parsed
// into chunks, and the framed bytes still to send to it.
//
// Framing, both ways: kind and payload length as unsigned 32-bit big-endian,
// then the payload; a string inside a payload is a 32-bit big-endian count and
// that many bytes. A peer that breaks the framing is dropped, never trusted:
// payloads are capped, a command chunk's length must match its string, and a
// keep-alive chunk carries nothing.
#include "korvelx/script/network/socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

class ConsoleConnection {
public:
    static constexpr uint32_t kind_log_line = 0;
    static constexpr uint32_t kind_command = 1;
    static constexpr uint32_t kind_keep_alive = 2;
    // The largest payload a client may send in one chunk.
    static constexpr uint32_t max_chunk_payload = 1u << 20;
    // A client whose unsent output grows past this is not reading and is dropped.
    static constexpr std::size_t max_send_buffer = 16u << 20;

    // What next_chunk found.
    enum class Chunk { incomplete, command, keep_alive, unknown, malformed };

    ConsoleConnection(std::unique_ptr<Socket> socket, const SocketAddress& peer);

    Socket& socket() { return *_socket; }
    const SocketAddress& peer() const { return _peer; }

    void append_received(const uint8_t* data, std::size_t size);
    std::size_t received_size() const { return _received.size() - _read_pos; }

    // Looks at the buffered bytes. A complete command leaves its line in
    // command; a complete unknown chunk is skipped. After malformed the
    // connection must be dropped.
    Chunk next_chunk(std::string& command);

    // Appends one log-line chunk; false when the send buffer would pass its cap.
    bool append_line(const std::string& channel, const std::string& line);
    std::size_t pending_send() const { return _send.size() - _send_pos; }
    const uint8_t* send_data() const { return _send.data() + _send_pos; }
    void consume_sent(std::size_t count);
    void drop_pending_send();

private:
    uint32_t take_u32();
    void compact();

    std::unique_ptr<Socket> _socket;
    SocketAddress _peer;
    std::vector<uint8_t> _received;
    std::size_t _read_pos = 0;
    int64_t _kind = -1; // -1: no header read yet
    uint32_t _length = 0;
    std::vector<uint8_t> _send;
    std::size_t _send_pos = 0; // bytes at the front already sent
};

} // namespace kvl
