#pragma once
// What a connection measures: round trips and losses of the datagrams that
// want acknowledgements, traffic rates, and the congestion window that the
// round trips steer.
#include "network/datagram_sender.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// Sums samples over windows of one second and publishes each finished window.
struct WindowedAccumulator {
    double sum = 0.0;
    int32_t count = 0;
    float window_start = 0.0f;
    float maximum = 0.0f;
    float minimum = 0.0f;
    float window_length = 1.0f;
    float average = 0.0f;
    float rate = 0.0f;
    float published_maximum = 0.0f;
    float published_minimum = 0.0f;

    WindowedAccumulator();
    void add(float now, float sample);
};

class ConnectionStatistics {
public:
    struct Entry {
        uint16_t datagram = 0;
        float send_time = 0.0f;
        int32_t size = 0;
    };

    explicit ConnectionStatistics(const NetworkClock& clock) : _clock(clock) {}

    // A sent datagram that wants an acknowledgement (size counts 28 bytes of
    // headers).
    void on_sent_wanting_ack(uint16_t datagram, int32_t size);
    void on_acknowledged(uint16_t datagram);
    // Gives up on datagrams: 0.4 s old ones shrink the window, 1.0 s old ones
    // count as lost.
    void expire();

    void add_received(int32_t size) { _received_bytes.add(_clock.now(), float(size)); }
    void add_sent(int32_t size) { _sent_bytes.add(_clock.now(), float(size)); }
    void add_update() { _updates.add(_clock.now(), 1.0f); }

    float window() const { return _window; }
    size_t unacknowledged() const { return _unacknowledged.size(); }
    bool throttling_disabled() const { return _throttling_disabled; }
    void set_throttling_disabled(bool disabled) { _throttling_disabled = disabled; }

    const WindowedAccumulator& round_trip() const { return _round_trip; }
    const WindowedAccumulator& loss() const { return _loss; }
    const WindowedAccumulator& received_bytes() const { return _received_bytes; }
    const WindowedAccumulator& sent_bytes() const { return _sent_bytes; }
    const WindowedAccumulator& updates() const { return _updates; }

private:
    void clamp_window();

    const NetworkClock& _clock;
    std::deque<Entry> _unacknowledged;
    std::deque<Entry> _window_list;
    float _unacknowledged_age = 1.0f;
    float _window_age = 0.4f;
    WindowedAccumulator _round_trip, _loss, _received_bytes, _sent_bytes, _updates;
    float _window = 2.0f;
    bool _throttling_disabled = false;
};
