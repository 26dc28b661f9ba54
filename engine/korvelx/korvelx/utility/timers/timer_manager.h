#pragma once
// The tree of game timers that every frame advances: two wall-clock roots advanced by
// real time, "main" and the animation root advanced by the application, "physics" by
// the world update, and the pausable chain main -> pausable -> game. It also fades
// child-timer multipliers ("ramps"), keeps timers made by name, counts frames and
// jumps time forward. Main thread only.
#include <atomic>
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/rtti.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "korvelx/utility/timers/timer.h"

#include <cstdint>
#include <map>
#include <memory>

namespace kvl {

struct TimerRamp {
    ChildTimer* target = nullptr;
    float target_multiplier = 0.0f;
    float remaining = 0.0f; // seconds
    Timer* clock = nullptr;  // its delta advances the ramp
};

class TimerManager : public AutoCreatedSingleton<TimerManager>, public ScriptReference<TimerManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x733DEFF4;
    static constexpr const char* TYPE_NAME = "TimerManager";
    static void register_script_methods(script::ClassBinding<TimerManager>& binding);
    // The multiplier below which a fade of "game" does not go unless it ends there.
    static constexpr float GAME_RAMP_FLOOR = 0.03f;

    TimerManager();
    ~TimerManager() override;

    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == CanHaveWeakPointer::TYPE_ID; }

    // One frame: frame count, wall clocks, ramps.
    void update();
    void update_wall_timers();
    void update_ramps();
    // Seconds since construction.
    float now() const;

    // "game", "pausable", "game_animation" or a named timer; null (and an ERR text) otherwise.
    ChildTimer* timer(idstring name);
    ChildTimer* make_timer(idstring name, Timer* parent);
    // Replaces any ramp of the target. A null target or clock makes no ramp (null result).
    const TimerRamp* ramp_multiplier(ChildTimer* target, float target_multiplier, float duration, Timer* clock);
    void jump(float hours);

    Timer& wall_running() { return _wall_running; }
    Timer& wall() { return _wall; }
    Timer& main() { return _main; }
    Timer& physics() { return _physics; }
    Timer& animation_root() { return _animation_root; }
    ChildTimer& game() { return _game; }
    ChildTimer& pausable() { return _pausable; }
    ChildTimer& game_animation() { return _game_animation; }

    int32_t frame_count() const { return _frame_count.load(std::memory_order_relaxed); }
    const std::map<ChildTimer*, TimerRamp>& ramps() const { return _ramps; }

    // Called by a timer's destructor: ends every ramp that targets or is clocked by it,
    // so that no ramp is left pointing at a dead timer.
    static void forget_timer(const Timer* timer);

private:
    Stopwatch _clock;
    int64_t _last_wall_reading = 0; // counter value of the last wall-clock update
    int64_t _created = 0;
    // Declared so that destruction runs game_animation, pausable, game, the animation
    // root, physics, main, wall, wall_running.
    Timer _wall_running;
    Timer _wall;
    Timer _main;
    Timer _physics;
    Timer _animation_root;
    ChildTimer _game;
    ChildTimer _pausable;
    ChildTimer _game_animation;
    std::map<ChildTimer*, TimerRamp> _ramps;
    std::map<idstring, std::unique_ptr<ChildTimer>> _named;
    // Read by the render thread (workspace culling) while the main thread counts.
    std::atomic<int32_t> _frame_count{0};

    inline static TimerManager* s_ramp_owner = nullptr;
};

// The quit-time wait after "-exitdetect": flushes INF, WRN and ERR, then, when the
// console server exists, keeps updating the timers for 2 s of wall time so that its
// clients see the last lines. Never throws.
void flush_logs_and_linger();

} // namespace kvl
