#pragma once
// Test carriers for connections: a clock the test moves, a datagram queue
// that loses, duplicates and reorders from a seed, and the session's
// per-frame service of one connection.
#include "network/connection.h"

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace kvl_net_test {

class ManualClock : public NetworkClock {
public:
    float now() const override { return _now; }
    void set(float now) { _now = now; }
    void advance(float seconds) { _now += seconds; }

private:
    float _now = 0.0f;
};

// Datagrams written to it wait until the test hands them to a connection.
class DatagramQueue : public DatagramSender {
public:
    explicit DatagramQueue(uint32_t seed = 1, int loss_percent = 0, int duplicate_percent = 0, int reorder_percent = 0)
        : _random(seed), _loss(loss_percent), _duplicate(duplicate_percent), _reorder(reorder_percent) {}

    void send_to(const Address&, const uint8_t* bytes, size_t size) override {
        std::vector<uint8_t> datagram(bytes, bytes + size);
        sent.push_back(datagram);
        if (roll() < _loss)
            return;
        if (roll() < _reorder && !_waiting.empty())
            _waiting.insert(_waiting.end() - 1, datagram);
        else
            _waiting.push_back(datagram);
        if (roll() < _duplicate)
            _waiting.push_back(datagram);
    }
    // Hands every waiting datagram to the receiver.
    size_t deliver_to(Connection& receiver) {
        size_t count = 0;
        while (!_waiting.empty()) {
            std::vector<uint8_t> datagram = std::move(_waiting.front());
            _waiting.pop_front();
            receiver.read_datagram(datagram.data(), datagram.size());
            ++count;
        }
        return count;
    }
    void drop_waiting() { _waiting.clear(); }
    size_t waiting() const { return _waiting.size(); }

    std::vector<std::vector<uint8_t>> sent;

private:
    int roll() { return static_cast<int>(_random() % 100); }

    std::mt19937 _random;
    int _loss, _duplicate, _reorder;
    std::deque<std::vector<uint8_t>> _waiting;
};

// The session's service of one connection in one frame.
inline void service_connection(Connection& connection) {
    connection.statistics().expire();
    if (!connection.can_send_more())
        return;
    connection.update();
    connection.flush_unreliable();
    while (connection.can_send_more() && connection.may_send_ordered() &&
           (connection.reliable_sender().has_data() || connection.ordered_sender().has_data()))
        if (!connection.write_datagram(1500))
            break;
}

} // namespace kvl_net_test
