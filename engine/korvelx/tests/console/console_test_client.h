#pragma once
// A console client for tests: a real TCP connection that speaks the framing.
#include "korvelx/script/network/socket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl::test {

struct ConsoleChunk {
    uint32_t kind = 0;
    std::string channel;
    std::string line;
};

std::vector<uint8_t> frame(uint32_t kind, const std::vector<uint8_t>& payload);
std::vector<uint8_t> command_frame(const std::string& line);
void put_u32(std::vector<uint8_t>& out, uint32_t value);

class ConsoleTestClient {
public:
    explicit ConsoleTestClient(int32_t port);

    bool send(const std::vector<uint8_t>& bytes);
    bool send_command(const std::string& line) { return send(command_frame(line)); }
    // Reads what has arrived, waiting at most wait_ms for the first byte.
    // False once the server has closed the connection.
    bool poll(int wait_ms);
    // Chunks parsed so far, in order.
    std::vector<ConsoleChunk>& chunks() { return _chunks; }
    bool closed() const { return _closed; }
    bool has(const std::string& channel, const std::string& line) const;

private:
    Socket _socket{0};
    std::vector<uint8_t> _buffer;
    std::vector<ConsoleChunk> _chunks;
    bool _closed = false;
};

} // namespace kvl::test
