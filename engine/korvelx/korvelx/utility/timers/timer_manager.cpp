#include "korvelx/utility/timers/timer_manager.h"

#include "korvelx/utility/threads/clock.h"
#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/log.h"
#include "platform/threads/thread.h"

#include <vector>

namespace kvl {

TimerManager::TimerManager() {
    register_instance(this);
    _last_wall_reading = _clock.current();
    _pausable.set_parent(&_main);
    _game.set_parent(&_pausable);
    _game_animation.set_parent(&_animation_root);
    s_ramp_owner = this;
    query_performance_counter(&_created);
}

TimerManager::~TimerManager() {
    s_ramp_owner = nullptr;
    _ramps.clear();
    // Key order (name identity) is the documented deletion order.
    for (auto& [name, timer] : _named)
        timer.reset();
    _named.clear();
}

void TimerManager::forget_timer(const Timer* timer) {
    TimerManager* self = s_ramp_owner;
    if (!self)
        return;
    for (auto it = self->_ramps.begin(); it != self->_ramps.end();) {
        const Timer* target = it->second.target;
        if (target == timer || it->second.clock == timer)
            it = self->_ramps.erase(it);
        else
            ++it;
    }
}

void TimerManager::update() {
    _frame_count.fetch_add(1, std::memory_order_relaxed);
    update_wall_timers();
    update_ramps();
}

void TimerManager::update_wall_timers() {
    int64_t reading = 0;
    query_performance_counter(&reading);
    const double dt = _clock.seconds_between(reading, _last_wall_reading);
    _last_wall_reading = reading;
    _wall.advance(static_cast<float>(dt));
    _wall_running.advance(static_cast<float>(dt));
}

void TimerManager::update_ramps() {
    for (auto it = _ramps.begin(); it != _ramps.end();) {
        if (it->second.remaining <= 0.0f)
            it = _ramps.erase(it);
        else
            ++it;
    }
    for (auto& [target, ramp] : _ramps) {
        const float e = ramp.clock->delta();
        const float g = ramp.remaining;
        const float d = target->multiplier();
        const float h = ramp.target_multiplier;
        float m;
        if (e > g) {
            ramp.remaining = 0.0f;
            m = h;
        } else {
            ramp.remaining = g - e;
            m = d + (h - d) * (e / g);
        }
        if (target == &_game && m < GAME_RAMP_FLOOR) {
            if (h <= GAME_RAMP_FLOOR) {
                ramp.remaining = 0.0f;
                m = h;
            } else {
                m = GAME_RAMP_FLOOR;
            }
        }
        target->set_multiplier(m);
    }
}

float TimerManager::now() const {
    int64_t reading = 0;
    query_performance_counter(&reading);
    return static_cast<float>(_clock.seconds_between(reading, _created));
}

ChildTimer* TimerManager::timer(idstring name) {
    static const idstring game_name("game");
    static const idstring pausable_name("pausable");
    static const idstring game_animation_name("game_animation");
    if (name == game_name)
        return &_game;
    if (name == pausable_name)
        return &_pausable;
    if (name == game_animation_name)
        return &_game_animation;
    auto it = _named.find(name);
    if (it != _named.end())
        return it->second.get();
    log_err << "[TimerManager] No such timer " << name;
    return nullptr;
}

ChildTimer* TimerManager::make_timer(idstring name, Timer* parent) {
    auto it = _named.find(name);
    if (it == _named.end())
        return _named.emplace(name, std::make_unique<ChildTimer>(parent, true)).first->second.get();
    it->second->reinitialize(parent);
    return it->second.get();
}

const TimerRamp* TimerManager::ramp_multiplier(ChildTimer* target, float target_multiplier, float duration,
                                               Timer* clock) {
    // A ramp needs both timers alive for its whole life; without them there is nothing to fade.
    if (!target || !clock)
        return nullptr;
    TimerRamp& ramp = _ramps[target];
    ramp = TimerRamp{target, target_multiplier, duration, clock};
    return &ramp;
}

void TimerManager::jump(float hours) {
    const float s = hours * 3600.0f;
    const float frame = 1.0f / 30.0f;
    for (float step : {s, frame}) {
        _wall.advance(step);
        _wall_running.advance(step);
        _main.advance(step);
    }
}

void flush_logs_and_linger() {
    try {
        log_inf.flush();
        log_wrn.flush();
        log_err.flush();
        if (!ConsoleServer::instance())
            return;
        TimerManager* timers = TimerManager::instance();
        timers->update();
        const float noted = static_cast<float>(timers->wall().time());
        while (static_cast<float>(timers->wall().time()) - noted < 2.0f) {
            timers->update();
            platform::sleep_ms(10);
        }
    } catch (...) {
    }
}

} // namespace kvl
