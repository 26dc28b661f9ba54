#include "game_console.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace shell_test {
namespace {

// Only a bound for a hung game, so generous: under the sanitizers, with a
// test per core besides, the sample's 300 frames alone took over a minute.
constexpr auto limit = std::chrono::seconds(240);
const kvl::IpAddress loopback(0x7F000001u);

uint32_t get_u32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool matches(const ConsoleLine& line, const std::string& channel, const std::string& text) {
    return (line.channel == channel || line.channel == "^" + channel) && line.text == text;
}

} // namespace

namespace {

// A port given back at once came out of another test's search again while
// the game it was meant for still started: the two games' consoles met on
// one port, and a client read the other game's log.
std::vector<std::unique_ptr<kvl::Socket>>& held_ports() {
    static std::vector<std::unique_ptr<kvl::Socket>> held;
    return held;
}

} // namespace

bool claim_port(int32_t port) {
    // A bind with address reuse succeeds beside another test's held port, so
    // the port is first tried without it: that bind fails on any socket there.
    const int exclusive = ::socket(AF_INET, SOCK_STREAM, 0);
    if (exclusive < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000001u);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(exclusive, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(exclusive);
    if (!free) return false;
    auto probe = std::make_unique<kvl::Socket>(0);
    if (!probe->bind(kvl::SocketAddress(loopback, port))) return false;
    held_ports().push_back(std::move(probe));
    return true;
}

int32_t unused_port() {
    auto probe = std::make_unique<kvl::Socket>(0);
    kvl::SocketAddress bound;
    if (!probe->bind(kvl::SocketAddress(loopback, 0)) || !probe->local_address(bound)) return 0;
    held_ports().push_back(std::move(probe));
    return bound.port;
}

bool GameConsole::connect(int32_t port) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto socket = std::make_unique<kvl::Socket>(0);
        if (socket->connect(kvl::SocketAddress(loopback, port))) {
            _socket = std::move(socket);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool GameConsole::send_command(const std::string& line) {
    // A command chunk: kind 1, the payload length, then the line as a counted string.
    std::vector<uint8_t> bytes;
    put_u32(bytes, 1);
    put_u32(bytes, static_cast<uint32_t>(line.size() + 4));
    put_u32(bytes, static_cast<uint32_t>(line.size()));
    bytes.insert(bytes.end(), line.begin(), line.end());
    size_t done = 0;
    while (done < bytes.size()) {
        const int32_t n = _socket->write_bytes(bytes.data() + done, static_cast<int32_t>(bytes.size() - done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool GameConsole::read_some(int wait_ms) {
    if (_closed || !_socket) return false;
    std::vector<kvl::Socket*> read{_socket.get()}, write, error;
    if (kvl::select_sockets(read, write, error, true, 0, wait_ms * 1000) && !read.empty()) {
        uint8_t chunk[65536];
        const int32_t n = _socket->read_bytes(chunk, sizeof chunk);
        if (n <= 0)
            _closed = true;
        else
            _buffer.insert(_buffer.end(), chunk, chunk + n);
    }
    parse();
    return !_closed;
}

void GameConsole::parse() {
    // Log-line chunks: kind 0, the payload length, the channel and the line as
    // counted strings.
    size_t pos = 0;
    while (_buffer.size() - pos >= 8) {
        const uint32_t length = get_u32(&_buffer[pos + 4]);
        if (_buffer.size() - pos - 8 < length) break;
        const uint8_t* p = &_buffer[pos + 8];
        if (get_u32(&_buffer[pos]) == 0 && length >= 8) {
            ConsoleLine line;
            const uint32_t channel_length = get_u32(p);
            line.channel.assign(reinterpret_cast<const char*>(p + 4), channel_length);
            const uint32_t text_length = get_u32(p + 4 + channel_length);
            line.text.assign(reinterpret_cast<const char*>(p + 8 + channel_length), text_length);
            if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
            _lines.push_back(line);
        }
        pos += 8 + length;
    }
    _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(pos));
}

bool GameConsole::wait_until(const std::function<bool()>& arrived) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (arrived()) return true;
        if (_closed || std::chrono::steady_clock::now() >= end) return false;
        read_some(100);
    }
}

bool GameConsole::wait_for(const std::string& channel, const std::string& text, int times) {
    return wait_until([&] { return count(channel, text) >= times; });
}

bool GameConsole::wait_for_start(const std::string& channel, const std::string& start) {
    return wait_for_match(channel, [&](const std::string& text) { return text.starts_with(start); });
}

bool GameConsole::wait_for_match(const std::string& channel,
                                 const std::function<bool(const std::string&)>& matches) {
    return wait_until([&] {
        for (const ConsoleLine& line : _lines)
            if ((line.channel == channel || line.channel == "^" + channel) && matches(line.text)) return true;
        return false;
    });
}

void GameConsole::read_to_end() {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (read_some(100) && std::chrono::steady_clock::now() < end) {
    }
}

int GameConsole::count(const std::string& channel, const std::string& text) const {
    int n = 0;
    for (const ConsoleLine& line : _lines)
        if (matches(line, channel, text)) ++n;
    return n;
}

size_t GameConsole::count_holding(const std::string& channel, const std::vector<std::string>& parts) const {
    size_t n = 0;
    for (const ConsoleLine& line : _lines) {
        if (line.channel != channel && line.channel != "^" + channel) continue;
        bool all = true;
        for (const std::string& part : parts)
            all = all && line.text.find(part) != std::string::npos;
        n += all;
    }
    return n;
}

std::vector<std::string> GameConsole::printed(const std::string& prefix) const {
    std::vector<std::string> texts;
    for (const ConsoleLine& line : _lines)
        if ((line.channel == "INF" || line.channel == "^INF") && line.text.starts_with(prefix))
            texts.push_back(line.text.substr(prefix.size()));
    return texts;
}

std::string GameConsole::transcript() const {
    std::string text;
    for (const ConsoleLine& line : _lines)
        text += line.channel + " " + line.text + "\n";
    return text;
}

int GameConsole::index_of(const std::string& channel, const std::string& text) const {
    for (size_t i = 0; i < _lines.size(); ++i)
        if (matches(_lines[i], channel, text)) return static_cast<int>(i);
    return -1;
}

} // namespace shell_test
