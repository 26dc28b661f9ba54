#pragma once
// The state of the wind: on/off, the current wind vector, three ramped
// channels that drift around their centres, a short history and the
// explosions and rays that disturb it.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

struct WindChannel {
    float centre = 0.0f;
    float variation = 0.0f;
    // Angles are unwrapped by whole turns so a ramp never moves more than half a turn.
    bool angle = false;
    bool started = false;
    float previous_target = 0.0f;
    float next_target = 0.0f;
    float elapsed = 0.0f;
    float ramp_time = 10.0f;
    float current = 0.0f;

    static WindChannel make(bool angle) {
        WindChannel channel;
        channel.angle = angle;
        return channel;
    }
    bool operator==(const WindChannel&) const = default;
};

struct WindDisturbance {
    std::array<float, 3> position{};
    float strength = 0.0f;
};

struct WindParameters {
    static constexpr int32_t HISTORY_SIZE = 20;
    static constexpr float HISTORY_PERIOD = 1.0f;

    bool enabled = false;
    float time = 0.0f;
    std::array<float, 3> wind{};
    WindChannel direction = WindChannel::make(true);
    WindChannel speed = WindChannel::make(false);
    WindChannel tilt = WindChannel::make(true);
    std::deque<std::array<float, 3>> history;
    float since_last_sample = 0.0f;
    float reference_time = 0.0f;
    std::array<float, 3> reference_position{};
    float propagation_speed_cm_s = 200.0f;
    std::vector<WindDisturbance> disturbances;
    int32_t disturbance_count = 0;
};
