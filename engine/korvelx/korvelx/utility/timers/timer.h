#pragma once
// Game time: a Timer accumulates the steps it is advanced by; a ChildTimer advances
// whenever its parent does, scaled by its multiplier, clamped to its step limits and
// stopped while paused. Timers belong to the main thread and take no locks; a loading
// screen's thread reads their time and step while the main thread may reset them, so
// those two are relaxed atomics (one writer, plain loads and stores on x86).
#include "korvelx/script/binding/script_reference.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace kvl {

class ChildTimerBase;

class Timer : public ScriptReference<Timer> {
public:
    static constexpr uint32_t TYPE_ID = 0xEFB47773;
    static constexpr const char* TYPE_NAME = "Timer";
    static void register_script_methods(script::ClassBinding<Timer>& binding);

    Timer() = default;
    // Detaches every child still attached and ends the ramps that use this timer.
    ~Timer() override;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == CanHaveWeakPointer::TYPE_ID; }
    virtual bool is_paused() const { return false; }

    // A root's advance: delta = step, time += step, then every child steps.
    void advance(float step);
    void update_all_children(float step);
    void sync_all_children(float time);
    // time = 0, and children that follow their parent too.
    void reset();

    void add_child(ChildTimerBase* child) { _children.push_back(child); }
    void remove_child(ChildTimerBase* child);
    const std::vector<ChildTimerBase*>& children() const { return _children; }

    double time() const { return _time.load(std::memory_order_relaxed); }
    float delta() const { return _delta.load(std::memory_order_relaxed); }

protected:
    void set_time(double time) { _time.store(time, std::memory_order_relaxed); }
    void set_delta(float delta) { _delta.store(delta, std::memory_order_relaxed); }
    // time += step, by its one writer.
    void add_time(double step) { set_time(time() + step); }

    std::atomic<double> _time{0.0};
    std::atomic<float> _delta{0.0f};
    std::vector<ChildTimerBase*> _children;
};

class ChildTimerBase {
public:
    virtual ~ChildTimerBase() = default;
    virtual void set_parent(Timer* parent) = 0;
    virtual void step(float parent_step) = 0;
    virtual void sync(float time) = 0;

    Timer* parent() const { return _parent; }

protected:
    Timer* _parent = nullptr;
};

class ChildTimer : public ScriptReference<ChildTimer, Timer>, public ChildTimerBase {
public:
    static constexpr uint32_t TYPE_ID = 0xD2533B05;
    static constexpr const char* TYPE_NAME = "ChildTimer";
    static void register_script_methods(script::ClassBinding<ChildTimer>& binding);

    ChildTimer() = default;
    ChildTimer(Timer* parent, bool follows_parent);
    // Leaves its parent's list.
    ~ChildTimer() override;

    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || Timer::is_a(id); }
    // Its own flag, else its parent's; a timer without a parent is not paused by one.
    bool is_paused() const override;

    void set_parent(Timer* parent) override;
    void step(float parent_step) override;
    void sync(float time) override;

    // Makes the timer what a fresh child timer of the parent would be, in place, so
    // that handles to it stay valid. Timers attached to it are detached, as a fresh
    // timer has none.
    void reinitialize(Timer* parent);

    float multiplier() const { return _multiplier; }
    void set_multiplier(float multiplier) { _multiplier = multiplier; }
    void pause() { _paused = true; }
    void play() { _paused = false; }
    bool paused_flag() const { return _paused; }
    bool follows_parent() const { return _follows_parent; }
    float max_step() const { return _max_step; }
    void set_max_step(float step) { _max_step = step; }
    float min_step() const { return _min_step; }
    void set_min_step(float step) { _min_step = step; }

private:
    float _multiplier = 1.0f;
    bool _paused = false;
    bool _follows_parent = true;
    float _max_step = std::numeric_limits<float>::max();
    float _min_step = 0.0f;
};

} // namespace kvl
