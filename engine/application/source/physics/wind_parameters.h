#pragma once
// The state of the wind: on/off, the current wind vector, three channels
// that wander between random targets around a mean, a history of past wind
// that travels outward from the camera, and the gusts that disturb it.
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <deque>
#include <vector>

struct WindChannel {
    float mean = 0.0f;
    float spread = 0.0f;
    // Angles in degrees: a leg never turns more than half a turn.
    bool angular = false;
    bool started = false;
    float from = 0.0f;
    float to = 0.0f;
    float elapsed = 0.0f;
    float period = 10.0f;
    float current = 0.0f;

    static WindChannel make(bool angular) {
        WindChannel channel;
        channel.angular = angular;
        return channel;
    }
    bool operator==(const WindChannel&) const = default;
};

// Past values of the centre's wind, newest first.
struct WindHistory {
    static constexpr size_t MAX_SAMPLES = 20;
    std::deque<kvl::Vector3> samples;
    float interval = 1.0f;
    float since_last_sample = 0.0f;
};

// One gust: an explosion blowing outward from a point or a ray blowing
// along, away from and around a segment.
struct WindSource {
    enum Kind : int32_t { EXPLOSION = 0, RAY = 1 };
    Kind kind = EXPLOSION;
    kvl::Vector3 origin;
    kvl::Vector3 direction;
    float length = 0.0f;
    float radius = 0.0f;
    kvl::Vector3 base_strength;
    kvl::Vector3 strength;
    float duration = 0.0f;
    float fade_time = 0.0f;
    float elapsed = 0.0f;
    int32_t id = 0;
};

struct WindParameters {
    bool enabled = false;
    float time = 0.0f;
    kvl::Vector3 wind;
    WindChannel direction = WindChannel::make(true);
    WindChannel speed = WindChannel::make(false);
    WindChannel tilt = WindChannel::make(true);
    WindHistory history;
    kvl::Vector3 centre;
    float propagation_speed = 200.0f;
    std::vector<WindSource> sources;
    int32_t source_count = 0;
};
