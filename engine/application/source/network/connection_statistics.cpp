#include "network/connection_statistics.h"

#include "network/datagram_sender.h"

#include <algorithm>
#include <limits>

WindowedAccumulator::WindowedAccumulator()
    : maximum(std::numeric_limits<float>::min()), minimum(std::numeric_limits<float>::max()) {}

void WindowedAccumulator::add(float now, float sample) {
    if (now - window_start > window_length) {
        average = count > 0 ? float(sum / count) : 0.0f;
        rate = float(sum / window_length);
        published_maximum = maximum;
        published_minimum = minimum;
        sum = 0.0;
        count = 0;
        maximum = std::numeric_limits<float>::min();
        minimum = std::numeric_limits<float>::max();
        window_start = now;
    }
    sum += sample;
    ++count;
    maximum = std::max(maximum, sample);
    minimum = std::min(minimum, sample);
}

void ConnectionStatistics::clamp_window() { _window = std::clamp(_window, 2.0f, 10.0f); }

void ConnectionStatistics::on_sent_wanting_ack(uint16_t datagram, int32_t size) {
    const Entry entry{datagram, _clock.now(), size};
    _unacknowledged.push_back(entry);
    _window_list.push_back(entry);
}

void ConnectionStatistics::on_acknowledged(uint16_t datagram) {
    const float now = _clock.now();
    for (auto it = _window_list.begin(); it != _window_list.end(); ++it) {
        if (it->datagram != datagram)
            continue;
        const float t = (now - it->send_time) * 1000.0f;
        if (t < 180.0f)
            _window += 1.0f / _window;
        else if (t > 380.0f)
            _window -= 1.0f;
        clamp_window();
        _window_list.erase(it);
        break;
    }
    for (auto it = _unacknowledged.begin(); it != _unacknowledged.end(); ++it) {
        if (it->datagram != datagram)
            continue;
        _round_trip.add(now, (now - it->send_time) * 1000.0f);
        _loss.add(now, 0.0f);
        _unacknowledged.erase(it);
        break;
    }
}

void ConnectionStatistics::expire() {
    const float now = _clock.now();
    while (!_window_list.empty() && now - _window_list.front().send_time > _window_age) {
        _window_list.pop_front();
        _window -= 1.0f;
        clamp_window();
    }
    while (!_unacknowledged.empty() && now - _unacknowledged.front().send_time > _unacknowledged_age) {
        _unacknowledged.pop_front();
        _loss.add(now, 1.0f);
    }
}
