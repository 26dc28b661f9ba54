#pragma once
// A console client for a running game: it connects while the game starts
// (retrying until the game listens), collects the log lines the game sends and
// sends command lines.
#include "korvelx/script/network/socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell_test {

struct ConsoleLine {
    std::string channel; // "^" in front marks a reply to a command or an early line
    std::string text; // without its line break
};

// A loopback port nothing listens on, kept for this test process: the socket
// that found it stays bound (address reuse on, not listening) until the
// process ends, so the kernel hands the port to no other test's search while
// the game that is given it still starts. The game's own bind, with address
// reuse too, still succeeds.
int32_t unused_port();
// Keeps that port for this test process as well; false when something holds it.
bool claim_port(int32_t port);

class GameConsole {
public:
    // False when the game did not listen within the limit.
    bool connect(int32_t port);
    bool send_command(const std::string& line);
    // Reads until the line has arrived on the channel that many times (replies
    // count as well); false when the game closed the connection or the limit
    // passed first.
    bool wait_for(const std::string& channel, const std::string& text, int times = 1);
    // Reads until a line on the channel starts with `start`.
    bool wait_for_start(const std::string& channel, const std::string& start);
    // Reads until a line on the channel satisfies `matches`.
    bool wait_for_match(const std::string& channel, const std::function<bool(const std::string&)>& matches);
    // Reads until the game closes the connection (it ends).
    void read_to_end();

    const std::vector<ConsoleLine>& lines() const { return _lines; }
    int count(const std::string& channel, const std::string& text) const;
    // Lines of the channel whose text holds every one of the parts.
    size_t count_holding(const std::string& channel, const std::vector<std::string>& parts) const;
    // The texts of the INF lines that begin with the prefix, without it.
    std::vector<std::string> printed(const std::string& prefix) const;
    // Position of the line, or -1.
    int index_of(const std::string& channel, const std::string& text) const;
    // Every line read so far as "channel text", one a line: for failure messages.
    std::string transcript() const;
    bool closed() const { return _closed; }

private:
    // Reads until `arrived` holds; false when the game closed the connection
    // or the limit passed first.
    bool wait_until(const std::function<bool()>& arrived);
    // Reads what arrives within wait_ms; false once the connection is closed.
    bool read_some(int wait_ms);
    void parse();

    std::unique_ptr<kvl::Socket> _socket;
    std::vector<uint8_t> _buffer;
    std::vector<ConsoleLine> _lines;
    bool _closed = false;
};

} // namespace shell_test
