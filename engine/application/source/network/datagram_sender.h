#pragma once
// Where a connection's datagrams go: the transport fills this in.
#include <cstddef>
#include <cstdint>

struct Address {
    uint64_t steam_id = 0;
    uint32_t port = 0;
    // This machine's own address carries port 77.
    static constexpr uint32_t LOOPBACK_PORT = 77;
    bool is_loopback() const { return port == LOOPBACK_PORT; }
    // Peers are told apart by their Steam ids only.
    friend bool operator==(const Address& a, const Address& b) { return a.steam_id == b.steam_id; }
};

class DatagramSender {
public:
    virtual ~DatagramSender() = default;
    virtual void send_to(const Address& to, const uint8_t* bytes, size_t size) = 0;
};

// Seconds of the clock that network times are read from.
class NetworkClock {
public:
    virtual ~NetworkClock() = default;
    virtual float now() const = 0;
};

// The timer manager's "wall_running" timer.
NetworkClock& wall_running_clock();
