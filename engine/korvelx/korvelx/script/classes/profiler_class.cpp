// The script class "Profiler". Scripts do not record their own START and STOP
// events ("start" and "stop" answer 0); they step named scopes and read the
// reports.
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/profiler/profiler.h"

namespace kvl {

namespace {

Profiler* self(lua_State* L, const char* method) { return script::stub_object<Profiler>(L, method); }

int script_records_nothing(lua_State* L) {
    self(L, "start");
    lua_pushinteger(L, 0);
    return 1;
}

int script_profiler_report(lua_State* L) {
    Profiler* profiler = self(L, "profiler_report");
    const int32_t thread_index = lua_isnoneornil(L, 2) ? 0 : static_cast<int32_t>(lua_tointeger(L, 2));
    const std::string text = profiler->profiler_report(thread_index);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

} // namespace

void Profiler::register_script_methods(script::ClassBinding<Profiler>& binding) {
    binding.function("start", lua_guarded<&script_records_nothing>);
    binding.function("stop", lua_guarded<&script_records_nothing>);
    binding.method<&Profiler::step>("step");
    binding.method<&Profiler::reset_call_tree>("reset");
    binding.function("profiler_report", lua_guarded<&script_profiler_report>);
    binding.method<&Profiler::counter_report>("counter_report");
    binding.method<&Profiler::counter_time>("counter_time");
    binding.method<&Profiler::counter_calls>("counter_calls");
    binding.method<&Profiler::report_frame>("report_frame");
}

} // namespace kvl
