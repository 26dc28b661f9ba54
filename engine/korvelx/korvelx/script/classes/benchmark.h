#pragma once
// Benchmark: runs a named benchmarking profile for scripts. It measures
// nothing itself: it starts and stops the samplers that take part in the
// running profile and lets them write their figures into snapshot tables.
// Every start and stop is logged.
#include "korvelx/script/binding/lua_table.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "platform/threads/critical_section.h"

#include <string>
#include <vector>

namespace kvl {

// Something that measures while a profile it takes part in runs.
class BenchmarkSampler {
public:
    virtual ~BenchmarkSampler() = default;
    virtual bool matches(const std::string& profile) const = 0;
    virtual std::string name() const = 0;
    // Adds the sampler's figures to a snapshot table.
    virtual void snapshot(LuaTable& table) = 0;
    virtual void start_sampling() = 0;
    virtual void stop_sampling() = 0;

    bool sampling() const { return _sampling; }

private:
    friend class Benchmark;
    bool _sampling = false;
};

class Benchmark : public AutoCreatedSingleton<Benchmark>, public ScriptReference<Benchmark> {
public:
    static constexpr uint32_t TYPE_ID = 0x6D61726B;
    static constexpr const char* TYPE_NAME = "Benchmark";

    Benchmark();

    // Starts the profile (stopping a running one first); the table holds
    // "profile" and "boot_time".
    LuaTable start(lua_State* L, const std::string& profile);
    void stop();
    // The figures of every sampler of the running profile; empty when idle.
    LuaTable snapshot(lua_State* L);
    // Brings the sampler in line with the profile; true when it samples.
    bool update_sampler(BenchmarkSampler& sampler);

    // Samplers are not owned: a sampler leaves the list before it is destroyed.
    void add_sampler(BenchmarkSampler* sampler);
    void remove_sampler(BenchmarkSampler* sampler);
    void set_boot_time(float seconds);

    bool running() const { return _running; }
    const std::string& profile() const { return _profile; }

    // Makes the script global "Benchmark" the benchmark object.
    static void publish(lua_State* L);

    static void register_script_methods(script::ClassBinding<Benchmark>& binding);

private:
    void stop_locked();

    bool _running = false;
    std::string _profile;
    platform::CriticalSection _lock{4000};
    std::vector<BenchmarkSampler*> _samplers;
    float _boot_time = 0.0f;
};

} // namespace kvl
