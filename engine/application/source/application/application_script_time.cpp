// Script methods of "Application" about time, the pause and frame pacing: the
// game clock, the pause request, the frame-time filter's settings, sleeping
// and the file streamer's pause.
#include "application_script.h"

#include "application.h"
#include "utility/frame_timer.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "platform/system/precise_sleep.h"

#include <atomic>
#include <cstdint>

namespace application_script {
namespace {

// Raised by "brake", a hook for a breakpoint; nothing reads it.
std::atomic<uint32_t> g_brake_count{0};

float number_argument(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

int time(lua_State* L) {
    self(L, "time");
    lua_pushnumber(L, static_cast<lua_Number>(kvl::TimerManager::instance()->game().time()));
    return 1;
}

// The clocks the frame-time filter and the world advance, with every timer
// attached to them; the two wall clocks keep running.
int reset_timers(lua_State* L) {
    self(L, "reset_timers");
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    timers.main().reset();
    timers.animation_root().reset();
    timers.physics().reset();
    return 0;
}

// Applied by the next frame; "paused" answers the request at once.
int set_pause(lua_State* L) {
    self(L, "set_pause").set_pause_requested(lua_toboolean(L, 2) != 0);
    return 0;
}

int paused(lua_State* L) {
    const Application& app = self(L, "paused");
    return kvl::script::push_bool(L, app.paused() || app.pause_requested());
}

int pause_ai(lua_State* L) {
    self(L, "pause_ai");
    return kvl::script::push_bool(L, false);
}

int set_pause_ai(lua_State* L) {
    self(L, "set_pause_ai");
    return 0;
}

int in_focus(lua_State* L) { return kvl::script::push_bool(L, self(L, "in_focus").in_focus()); }

int fps(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "fps").fps()));
    return 1;
}

int lock_framerate(lua_State* L) {
    self(L, "lock_framerate");
    const auto lock = static_cast<uint32_t>(static_cast<int32_t>(lua_tointeger(L, 2)));
    if (lock > 4)
        kvl::log_err << "[Application] Only framerate locks between 0--4 are allowed." << std::endl;
    else
        kvl::log_err << "[Win32] lock_framerate not supported on Win32 yet." << std::endl;
    return 0;
}

int cap_framerate(lua_State* L) {
    FrameTimer& timer = self(L, "cap_framerate").frame_timer();
    const float cap = number_argument(L, 2);
    kvl::log_inf << "[Application] Setting framerate cap to " << cap << std::endl;
    timer.frame_cap = cap;
    return 0;
}

int set_forced_timestep(lua_State* L) {
    FrameTimer& timer = self(L, "set_forced_timestep").frame_timer();
    const float step = number_argument(L, 2);
    kvl::log_inf << "[Application] Setting forced timestep to " << step << std::endl;
    timer.forced_step = step;
    return 0;
}

int set_fixed_timestep(lua_State* L) {
    FrameTimer& timer = self(L, "set_fixed_timestep").frame_timer();
    timer.fixed_step_mode = true;
    timer.step = number_argument(L, 2);
    return 0;
}

int set_dynamic_timestep(lua_State* L) {
    self(L, "set_dynamic_timestep").frame_timer().fixed_step_mode = false;
    return 0;
}

// A negative count would wait for ever as an unsigned one: it sleeps 0.
int sleep(lua_State* L) {
    self(L, "sleep");
    const auto milliseconds = static_cast<int32_t>(lua_tointeger(L, 2));
    platform::sleep_milliseconds(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0u);
    return 0;
}

int brake(lua_State* L) {
    self(L, "brake");
    g_brake_count.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

kvl::FileRequestManager& file_streamer() {
    if (!kvl::FileRequestManager::instance()) new kvl::FileRequestManager();
    return *kvl::FileRequestManager::instance();
}

int pause_streaming(lua_State* L) {
    self(L, "pause_streaming");
    file_streamer().pause();
    return 0;
}

int unpause_streaming(lua_State* L) {
    self(L, "unpause_streaming");
    file_streamer().unpause();
    return 0;
}

} // namespace

void add_time_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"time", lua_guarded<time>},
        {"reset_timers", lua_guarded<reset_timers>},
        {"set_pause", lua_guarded<set_pause>},
        {"paused", lua_guarded<paused>},
        {"pause_ai", lua_guarded<pause_ai>},
        {"set_pause_ai", lua_guarded<set_pause_ai>},
        {"in_focus", lua_guarded<in_focus>},
        {"fps", lua_guarded<fps>},
        {"lock_framerate", lua_guarded<lock_framerate>},
        {"cap_framerate", lua_guarded<cap_framerate>},
        {"set_forced_timestep", lua_guarded<set_forced_timestep>},
        {"set_fixed_timestep", lua_guarded<set_fixed_timestep>},
        {"set_dynamic_timestep", lua_guarded<set_dynamic_timestep>},
        {"sleep", lua_guarded<sleep>},
        {"brake", lua_guarded<brake>},
        {"pause_streaming", lua_guarded<pause_streaming>},
        {"unpause_streaming", lua_guarded<unpause_streaming>},
    });
}

} // namespace application_script
