#include "physics/wind.h"

#include "physics/queries/body_finder.h"
#include "physics/queries/query_collectors.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/polar.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float wind_degrees_to_radians = 3.14159265358979f / 180.0f;

void wind_advance(WindChannel& channel, float dt) {
    channel.elapsed += dt;
    if (channel.elapsed > channel.period)
        Wind::step_random(channel);
    const float t = channel.elapsed / channel.period;
    channel.current = (1.0f - t) * channel.from + t * channel.to;
}

} // namespace

void Wind::set_enabled(bool enabled) {
    _parameters.enabled = enabled;
    if (enabled)
        return;
    _parameters.direction = WindChannel::make(true);
    _parameters.speed = WindChannel::make(false);
    _parameters.tilt = WindChannel::make(true);
    _parameters.wind = {};
}

void Wind::step_random(WindChannel& channel) {
    channel.from = channel.to;
    channel.current = channel.from;
    channel.elapsed = 0.0f;
    uint32_t x = kvl::random_state() * 1664525u + 1013904223u;
    kvl::set_random_state(x);
    const float u = static_cast<float>(static_cast<double>(x) / 4294967296.0);
    channel.to = (channel.mean - channel.spread) + 2.0f * channel.spread * u;
    if (channel.angular) {
        // Turn the short way.
        while (channel.to - channel.from > 180.0f)
            channel.from += 360.0f;
        while (channel.from - channel.to > 180.0f)
            channel.from -= 360.0f;
    }
}

void Wind::set_channel(WindChannel& channel, float mean, float spread, float period) {
    channel.mean = mean;
    channel.spread = spread;
    channel.period = std::clamp(period, 0.1f, 3600.0f);
    if (channel.started)
        return;
    channel.from = channel.to = channel.current = mean;
    step_random(channel);
    channel.started = true;
}

void Wind::set_direction(float mean, float spread, float period) {
    set_channel(_parameters.direction, mean, spread, period);
}
void Wind::set_tilt(float mean, float spread, float period) { set_channel(_parameters.tilt, mean, spread, period); }
void Wind::set_speed_m_s(float mean, float spread, float period) {
    set_channel(_parameters.speed, mean, spread, period);
}
void Wind::set_speed_cm_s(float mean, float spread, float period) {
    set_channel(_parameters.speed, mean * 0.01f, spread * 0.01f, period);
}
void Wind::set_propagation_speed_cm_s(float speed) {
    KVL_CHECK(valid_propagation_speed(speed));
    _parameters.propagation_speed = speed;
}
void Wind::set_speed_beaufort(float force, float variation, float period) {
    const float low = 0.836f * std::pow(std::max(0.0f, force - variation), 1.5f);
    const float high = 0.836f * std::pow(std::max(0.0f, force + variation), 1.5f);
    set_channel(_parameters.speed, (high + low) * 0.5f, (high - low) * 0.5f, period);
}

void Wind::update(float dt, const kvl::Vector3& centre) {
    WindParameters& p = _parameters;
    p.time += dt;
    wind_advance(p.direction, dt);
    wind_advance(p.tilt, dt);
    wind_advance(p.speed, dt);
    const kvl::Polar polar(100.0f * p.speed.current, p.tilt.current * wind_degrees_to_radians,
                           p.direction.current * wind_degrees_to_radians);
    kvl::polar_to_rect(p.wind, polar, kvl::Vector3());

    WindHistory& history = p.history;
    if (history.samples.empty()) {
        history.samples.push_front(p.wind);
    } else {
        history.samples.front() = p.wind;
        history.since_last_sample += dt;
        if (history.since_last_sample > history.interval) {
            history.samples.push_front(p.wind);
            history.since_last_sample = 0.0f;
            if (history.samples.size() > WindHistory::MAX_SAMPLES)
                history.samples.pop_back();
        }
    }
    p.centre = centre;

    for (size_t i = 0; i < p.sources.size();) {
        WindSource& source = p.sources[i];
        source.elapsed += dt;
        const float end = source.duration + source.fade_time;
        if (end > 0.0f && source.elapsed >= end) {
            p.sources.erase(p.sources.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (source.duration > 0.0f && source.fade_time > 0.0f && source.elapsed >= source.duration)
            source.strength = source.base_strength * ((end - source.elapsed) / source.fade_time);
        ++i;
    }
}

kvl::Vector3 Wind::sample(const WindParameters& parameters, int64_t k) {
    const auto& samples = parameters.history.samples;
    if (samples.empty())
        return {};
    k = std::clamp<int64_t>(k, 0, static_cast<int64_t>(samples.size()) - 1);
    return samples[static_cast<size_t>(k)];
}

kvl::Vector3 Wind::wind_at(const WindParameters& p, const kvl::Vector3& position) {
    if (!p.enabled)
        return {};
    const float d = (position - p.centre).length();
    const float delay = (d / p.propagation_speed - p.history.since_last_sample) / p.history.interval + 1.0f;
    // Past either end of the history its end sample holds (sample clamps k),
    // so the delay is held there too: converting a number beyond an integer's
    // range (a far point, a NaN) is undefined.
    const float last = static_cast<float>(p.history.samples.size());
    const float u = delay > -1.0f ? std::min(delay, last) : -1.0f;
    const float v = std::trunc(u);
    const float f = u - v;
    const int64_t k = static_cast<int64_t>(v);
    kvl::Vector3 result = sample(p, k) * (1.0f - f) + sample(p, k + 1) * f;

    for (const WindSource& source : p.sources) {
        const kvl::Vector3 r = position - source.origin;
        if (source.kind == WindSource::EXPLOSION) {
            const float length = r.length();
            if (length == 0.0f)
                continue;
            const float falloff = std::min(1.0f, source.radius * source.radius / (length * length));
            result += (r * (source.strength.y / length) + kvl::Vector3(0.0f, 0.0f, source.strength.z)) * falloff;
        } else {
            const kvl::Vector3& dir = source.direction;
            const float h = kvl::dot(r, dir);
            const kvl::Vector3 perpendicular = r - dir * h;
            const float distance = perpendicular.length();
            if (distance == 0.0f)
                continue;
            const kvl::Vector3 n = perpendicular * (1.0f / distance);
            const kvl::Vector3 swirl(n.y * dir.z - n.z * dir.y, n.z * dir.x - n.x * dir.z, n.x * dir.y - n.y * dir.x);
            const float beyond = h > 0.0f ? std::max(0.0f, h - source.length) : -h;
            const float falloff = std::min(1.0f, source.radius / (distance + beyond));
            result += (n * source.strength.x + dir * source.strength.y + swirl * source.strength.z) * falloff;
        }
    }
    return result;
}

int32_t Wind::add_explosion(const kvl::Vector3& position, const kvl::Vector3& strength, float radius,
                            float duration, float fade_time) {
    WindSource source;
    source.kind = WindSource::EXPLOSION;
    source.origin = position;
    source.base_strength = source.strength = strength;
    source.radius = radius;
    source.duration = duration;
    source.fade_time = fade_time;
    source.id = ++_parameters.source_count;
    _parameters.sources.push_back(source);
    BodyFinder finder;
    finder.set_sphere(position, 2.0f * radius);
    finder._intersect = true;
    Activate waker;
    finder.find_bodies(waker);
    return source.id;
}

int32_t Wind::add_ray(const kvl::Vector3& from, const kvl::Vector3& to, const kvl::Vector3& strength, float radius,
                      float duration, float fade_time) {
    WindSource source;
    source.kind = WindSource::RAY;
    source.origin = from;
    const kvl::Vector3 along = to - from;
    source.length = along.length();
    source.direction = source.length < 0.0001f ? kvl::Vector3() : along * (1.0f / source.length);
    source.base_strength = source.strength = strength;
    source.radius = radius;
    source.duration = duration;
    source.fade_time = fade_time;
    source.id = ++_parameters.source_count;
    _parameters.sources.push_back(source);
    BodyFinder finder;
    finder.set_capsule(from, to, 2.0f * radius);
    finder._intersect = true;
    Activate waker;
    finder.find_bodies(waker);
    return source.id;
}

void Wind::stop(int32_t id) {
    auto& sources = _parameters.sources;
    const auto found = std::find_if(sources.begin(), sources.end(), [id](const WindSource& s) { return s.id == id; });
    if (found != sources.end())
        sources.erase(found);
}
