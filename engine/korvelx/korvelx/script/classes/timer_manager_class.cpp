// The script class "TimerManager": the named timers and the timer operations
// scripts may use.
#include "korvelx/script/classes/class_table_lists.h"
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
    using script::property_function;
    property_function(binding, "game", lua_guarded<&timer_property<&TimerManager::game>>);
    property_function(binding, "pausable", lua_guarded<&timer_property<&TimerManager::pausable>>);
    property_function(binding, "wall", lua_guarded<&timer_property<&TimerManager::wall>>);
    property_function(binding, "wall_running", lua_guarded<&timer_property<&TimerManager::wall_running>>);
    property_function(binding, "main", lua_guarded<&timer_property<&TimerManager::main>>);
    property_function(binding, "game_animation", lua_guarded<&timer_property<&TimerManager::game_animation>>);
    property_function(binding, "physics", lua_guarded<&timer_property<&TimerManager::physics>>);
    binding.method<&TimerManager::now>("now");
    binding.function("ramp_multiplier", lua_guarded<&script_ramp_multiplier>);
    binding.method<&TimerManager::timer>("timer");
    binding.method<&TimerManager::make_timer>("make_timer");
    binding.method<&TimerManager::jump>("jump");
}

} // namespace kvl
