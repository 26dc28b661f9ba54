#include "korvelx/utility/timers/timer.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

namespace kvl {

Timer::~Timer() {
    // Each child's set_parent takes it out of our list.
    while (!_children.empty())
        _children.back()->set_parent(nullptr);
    TimerManager::forget_timer(this);
}

void Timer::advance(float step) {
    set_delta(step);
    add_time(step);
    update_all_children(step);
}

void Timer::update_all_children(float step) {
    for (ChildTimerBase* child : _children)
        child->step(step);
}

void Timer::sync_all_children(float time) {
    for (ChildTimerBase* child : _children)
        child->sync(time);
}

void Timer::reset() {
    set_time(0.0);
    sync_all_children(0.0f);
}

void Timer::remove_child(ChildTimerBase* child) {
    auto at = std::find(_children.begin(), _children.end(), child);
    if (at != _children.end())
        _children.erase(at);
}

ChildTimer::ChildTimer(Timer* parent, bool follows_parent) : _follows_parent(follows_parent) {
    set_parent(parent);
}

ChildTimer::~ChildTimer() {
    set_parent(nullptr);
    TimerManager::forget_timer(this);
}

bool ChildTimer::is_paused() const {
    if (_paused)
        return true;
    return _parent != nullptr && _parent->is_paused();
}

void ChildTimer::set_parent(Timer* parent) {
    if (_parent)
        _parent->remove_child(this);
    if (parent)
        parent->add_child(this);
    _parent = parent;
    if (parent) {
        set_delta(parent->delta());
        if (_follows_parent)
            sync(static_cast<float>(parent->time()));
    }
}

void ChildTimer::step(float parent_step) {
    float s = _multiplier * parent_step;
    if (s > _max_step)
        s = _max_step;
    else if (_min_step > s)
        s = _min_step;
    if (_paused)
        s = 0.0f;
    set_delta(s);
    add_time(s);
    update_all_children(s);
}

void ChildTimer::sync(float time) {
    if (!_follows_parent)
        return;
    set_time(time);
    sync_all_children(time);
}

void ChildTimer::reinitialize(Timer* parent) {
    while (!_children.empty())
        _children.back()->set_parent(nullptr);
    set_time(parent ? static_cast<float>(parent->time()) : 0.0f);
    set_delta(parent ? parent->delta() : 0.0f);
    _multiplier = 1.0f;
    _paused = false;
    _follows_parent = true;
    _max_step = std::numeric_limits<float>::max();
    _min_step = 0.0f;
    set_parent(parent);
}

} // namespace kvl
