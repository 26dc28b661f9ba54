#include "korvelx/script/classes/benchmark.h"

#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace kvl {

Benchmark::Benchmark() { register_instance(this); }

bool Benchmark::update_sampler(BenchmarkSampler& sampler) {
    const bool wanted = _running && sampler.matches(_profile);
    if (sampler._sampling) {
        if (wanted)
            return true;
        log_inf << "[Benchmark] Stop sampling: " << sampler.name() << std::endl;
        sampler.stop_sampling();
        sampler._sampling = false;
        return false;
    }
    if (!wanted)
        return false;
    log_inf << "[Benchmark] Start sampling: " << sampler.name() << std::endl;
    sampler.start_sampling();
    sampler._sampling = true;
    return true;
}

LuaTable Benchmark::start(lua_State* L, const std::string& profile) {
    platform::ScopedLock hold(_lock);
    if (_running) {
        log_wrn << "[Benchmark] Forcing stop of current running benchmark" << std::endl;
        stop_locked();
    }
    _running = true;
    _profile = profile;
    for (BenchmarkSampler* sampler : _samplers)
        update_sampler(*sampler);
    LuaTable result(L);
    result.set_string("profile", _profile);
    result.set_number("boot_time", _boot_time);
    log_inf << "[Benchmark] Starting benchmarking profile " << _profile << std::endl;
    return result;
}

void Benchmark::stop() {
    platform::ScopedLock hold(_lock);
    stop_locked();
}

void Benchmark::stop_locked() {
    if (!_running)
        return;
    log_inf << "[Benchmark] Stopping benchmarking profile " << _profile << std::endl;
    _running = false;
    for (BenchmarkSampler* sampler : _samplers)
        update_sampler(*sampler);
}

LuaTable Benchmark::snapshot(lua_State* L) {
    platform::ScopedLock hold(_lock);
    LuaTable result(L);
    if (_running) {
        for (BenchmarkSampler* sampler : _samplers)
            if (update_sampler(*sampler))
                sampler->snapshot(result);
    }
    return result;
}

void Benchmark::add_sampler(BenchmarkSampler* sampler) {
    platform::ScopedLock hold(_lock);
    if (sampler && std::find(_samplers.begin(), _samplers.end(), sampler) == _samplers.end())
        _samplers.push_back(sampler);
}

void Benchmark::remove_sampler(BenchmarkSampler* sampler) {
    platform::ScopedLock hold(_lock);
    _samplers.erase(std::remove(_samplers.begin(), _samplers.end(), sampler), _samplers.end());
}

void Benchmark::set_boot_time(float seconds) {
    platform::ScopedLock hold(_lock);
    _boot_time = seconds;
}

void Benchmark::publish(lua_State* L) {
    instance()->push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, TYPE_NAME);
}

namespace {

Benchmark* self(lua_State* L, const char* method) { return script::stub_object<Benchmark>(L, method); }

int script_start(lua_State* L) {
    Benchmark* benchmark = self(L, "start");
    const LuaTable table = benchmark->start(L, script::string_argument(L, 2));
    return script::push_ref(L, table);
}

int script_snapshot(lua_State* L) {
    Benchmark* benchmark = self(L, "snapshot");
    const LuaTable table = benchmark->snapshot(L);
    return script::push_ref(L, table);
}

} // namespace

void Benchmark::register_script_methods(script::ClassBinding<Benchmark>& binding) {
    binding.function("start", lua_guarded<&script_start>);
    binding.method<&Benchmark::stop>("stop");
    binding.function("snapshot", lua_guarded<&script_snapshot>);
}

} // namespace kvl
