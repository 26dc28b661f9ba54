// The profiler, the benchmark and the load progress as scripts see them.
#include "../../linear/linear_env.h"
#include "../script_test_support.h"
#include "korvelx/script/classes/benchmark.h"
#include "korvelx/script/classes/level_load_progress.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;

class ScriptState : public ::testing::Test {
protected:
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

using ProfilerScript = ScriptState;

TEST_F(ProfilerScript, StepsRecordAndScriptStartStopDoNot) {
    std::unique_ptr<kvl::Profiler> profiler(new kvl::Profiler());
    profiler->push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "profiler");
    EXPECT_EQ(eval(L, "rawequal(profiler, profiler)"), "true");
    EXPECT_EQ(eval(L, "profiler.type_name"), "Profiler");
    EXPECT_EQ(eval(L, "profiler:start('scope', 'x')"), "0");
    EXPECT_EQ(eval(L, "profiler:stop(5)"), "0");
    EXPECT_TRUE(profiler->thread_context(profiler->main_thread_id()).events.empty());
    run(L, "profiler:step(1, 'physics') profiler:step(1, 'render')");
    const auto& events = profiler->thread_context(profiler->main_thread_id()).events;
    ASSERT_EQ(events.size(), 3u); // START physics, its STOP, START render
    EXPECT_STREQ(events[0].name, "physics");
    EXPECT_STREQ(events[2].name, "render");
    run(L, "profiler:report_frame('a', 'b') profiler:reset()");
    EXPECT_EQ(eval(L, "type(profiler:profiler_report())"), "string");
    EXPECT_EQ(eval(L, "type(profiler:counter_report())"), "string");
    EXPECT_EQ(eval(L, "profiler:counter_calls('none')"), "0");
}

using BenchmarkScript = ScriptState;

struct CountingSampler : kvl::BenchmarkSampler {
    bool matches(const std::string& profile) const override { return profile == "level"; }
    std::string name() const override { return "frames"; }
    void snapshot(kvl::LuaTable& table) override { table.set_number("frames", 12.0f); }
    void start_sampling() override { ++starts; }
    void stop_sampling() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

TEST_F(BenchmarkScript, ProfilesStartStopAndSnapshot) {
    std::unique_ptr<kvl::Benchmark> benchmark(new kvl::Benchmark());
    CountingSampler sampler;
    benchmark->add_sampler(&sampler);
    kvl::Benchmark::publish(L);
    kvl::LogCapture log;
    run(L, "result = Benchmark:start('loading')");
    EXPECT_EQ(eval(L, "result.profile"), "loading");
    EXPECT_EQ(eval(L, "result.boot_time"), "0");
    EXPECT_TRUE(log.contains("INF", "[Benchmark] Starting benchmarking profile loading"));
    EXPECT_EQ(eval(L, "next(Benchmark:snapshot())"), "nil");

    log.clear();
    run(L, "Benchmark:start('level')");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].channel, "WRN");
    EXPECT_EQ(lines[0].text, "[Benchmark] Forcing stop of current running benchmark\n");
    EXPECT_EQ(lines[1].text, "[Benchmark] Stopping benchmarking profile loading\n");
    EXPECT_EQ(lines[2].text, "[Benchmark] Start sampling: frames\n");
    EXPECT_EQ(lines[3].text, "[Benchmark] Starting benchmarking profile level\n");
    EXPECT_EQ(eval(L, "Benchmark:snapshot().frames"), "12");

    log.clear();
    run(L, "Benchmark:stop() Benchmark:stop()");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].text, "[Benchmark] Stopping benchmarking profile level\n");
    EXPECT_EQ(log.lines()[1].text, "[Benchmark] Stop sampling: frames\n");
    EXPECT_EQ(sampler.starts, 1);
    EXPECT_EQ(sampler.stops, 1);
    EXPECT_EQ(eval(L, "next(Benchmark:snapshot())"), "nil");
    benchmark->remove_sampler(&sampler);
}

using LoadProgressScript = ScriptState;

TEST_F(LoadProgressScript, PercentOfTheMountedFilesRead) {
    kvl::register_level_load_progress(L);
    EXPECT_EQ(eval(L, "level_load_progress()"), "-1");

    kvl_test::TempFolder folder;
    folder.write("korvelx.cfg", "[all]\n");
    kvl::EngineConfig::set_file_path(folder / "korvelx.cfg");
    auto top = std::make_unique<kvl::PriorityFileSystem>();
    top->mount("", new kvl::DiskFileSystem(folder.path()), 200, false, true);
    kvl::PriorityFileSystem* stack = top.get();
    kvl::VirtualFileSystem vfs(std::move(top));
    kvl::LinearFileManager manager(stack, 100, 300, false);
    kvl_test::LinearWriter writer;
    std::vector<uint32_t> members;
    for (int i = 0; i < 200; ++i)
        members.push_back(writer.add_file("", "f" + std::to_string(i), "bytes"));
    writer.add_linear_file("level", members);
    writer.write(folder.path(), "game");
    manager.add_descriptor("game", "game.lhd");
    EXPECT_EQ(eval(L, "level_load_progress()"), "0");
    manager.mount({{"level", "level"}});
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(kvl::is_valid_archive(vfs.open("f" + std::to_string(i), "r", "", 0)));
    EXPECT_EQ(eval(L, "level_load_progress()"), "25");
}

} // namespace
