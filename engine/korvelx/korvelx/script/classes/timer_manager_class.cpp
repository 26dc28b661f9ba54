// The script class "TimerManager": the named timers and the timer operations
// scripts may use.
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/timers/timer_manager.h"

namespace kvl {

namespace {

TimerManager* self(lua_State* L, const char* method) { return script::stub_object<TimerManager>(L, method); }

template <auto Get>
int timer_property(lua_State* L) {
    TimerManager* manager = self(L, "timer property");
    (manager->*Get)().push(L);
    return 1;
}

int script_ramp_multiplier(lua_State* L) {
    TimerManager* manager = self(L, "ramp_multiplier");
    // A dead or missing timer passes null, which makes no ramp.
    manager->ramp_multiplier(script::reference_cast<ChildTimer>(L, 2), static_cast<float>(lua_tonumber(L, 3)),
                             static_cast<float>(lua_tonumber(L, 4)), script::reference_cast<Timer>(L, 5));
    return 0;
}

} // namespace

void TimerManager::register_script_methods(script::ClassBinding<TimerManager>& binding) {
    binding.property_function("game", lua_guarded<&timer_property<&TimerManager::game>>);
    binding.property_function("pausable", lua_guarded<&timer_property<&TimerManager::pausable>>);
    binding.property_function("wall", lua_guarded<&timer_property<&TimerManager::wall>>);
    binding.property_function("wall_running", lua_guarded<&timer_property<&TimerManager::wall_running>>);
    binding.property_function("main", lua_guarded<&timer_property<&TimerManager::main>>);
    binding.property_function("game_animation", lua_guarded<&timer_property<&TimerManager::game_animation>>);
    binding.property_function("physics", lua_guarded<&timer_property<&TimerManager::physics>>);
    binding.method<&TimerManager::now>("now");
    binding.function("ramp_multiplier", lua_guarded<&script_ramp_multiplier>);
    binding.method<&TimerManager::timer>("timer");
    binding.method<&TimerManager::make_timer>("make_timer");
    binding.method<&TimerManager::jump>("jump");
}

} // namespace kvl
