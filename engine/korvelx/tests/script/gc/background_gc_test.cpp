// The background collector: its switch, and a real state stepped on its thread
// while the main thread stands in a freeze that runs no Lua.
#include "korvelx/script/gc/background_gc.h"
#include "korvelx/script/gc/collector_handover.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "../script_test_support.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using kvl::BackgroundGarbageCollector;
using kvl::LuaInterpreter;
using kvl::ThreadRegistry;

std::string script_config_file(const std::string& name) { return std::string(KVL_TEST_DATA_DIR) + "/script/" + name; }

struct SwitchCase {
    const char* setting;
    uint32_t cores;
    bool enabled;
};

class BackgroundSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(BackgroundSwitch, ExactTextOverridesCoreCount) {
    const SwitchCase& c = GetParam();
    EXPECT_EQ(BackgroundGarbageCollector::enabled_by(c.setting, c.cores), c.enabled);
}

// The configuration reader lower-cases values, so "TRUE" only reaches this
// rule from other sources; it is not exactly "true" and the default decides.
INSTANTIATE_TEST_SUITE_P(Settings, BackgroundSwitch,
                         ::testing::Values(SwitchCase{"", 1, false}, SwitchCase{"", 2, true},
                                           SwitchCase{"true", 1, true}, SwitchCase{"false", 8, false},
                                           SwitchCase{"TRUE", 1, false}, SwitchCase{"TRUE", 2, true},
                                           SwitchCase{"yes", 1, false}));

// The engine's threads come from its thread manager, which main creates first.
class BackgroundCollectorTest : public ::testing::Test {
protected:
    explicit BackgroundCollectorTest(const char* config = "background_gc_true.cfg") {
        kvl::EngineConfig::set_file_path(script_config_file(config));
        manager = std::make_unique<kvl::ThreadManager>("kvlMain");
    }

    std::unique_ptr<kvl::ThreadManager> manager;
};

class DisabledBackgroundCollector : public BackgroundCollectorTest {
protected:
    DisabledBackgroundCollector() : BackgroundCollectorTest("background_gc_false.cfg") {}
};

TEST_F(DisabledBackgroundCollector, HasNoThreadAndHandOverStillRuns) {
    kvl::LogCapture capture;
    BackgroundGarbageCollector collector;
    EXPECT_FALSE(collector.enabled());
    EXPECT_TRUE(capture.contains("INF", "[Lua] Lua background GC is disabled"));

    LuaInterpreter interpreter(0, false, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    bool froze = false;
    kvl::collect_during_freeze(interpreter, collector, [&] {
        froze = true;
        EXPECT_TRUE(LuaInterpreter::in_garbage_thread());
        EXPECT_EQ(LuaInterpreter::current(), nullptr);
        EXPECT_FALSE(interpreter.active());
    });
    EXPECT_TRUE(froze);
    EXPECT_FALSE(LuaInterpreter::in_garbage_thread());
    EXPECT_EQ(LuaInterpreter::current(), &interpreter);
    EXPECT_TRUE(interpreter.active());
}

// Finalisers of the garbage run on the collector thread: each counts and
// releases a registry reference through the interpreter, which queues it.
struct Garbage {
    LuaInterpreter* interpreter;
    std::atomic<int>* finalised;
    int reference;
};

int finalise_garbage(lua_State* L) {
    auto* garbage = static_cast<Garbage*>(lua_touserdata(L, 1));
    garbage->interpreter->release_reference(garbage->reference);
    garbage->finalised->fetch_add(1);
    return 0;
}

TEST_F(BackgroundCollectorTest, StepsMainStateDuringFreeze) {
    ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    constexpr int kGarbage = 200;
    std::atomic<int> finalised{0};
    {
        kvl::LogCapture capture;
        BackgroundGarbageCollector collector;
        ASSERT_TRUE(collector.enabled());
        EXPECT_TRUE(capture.contains("INF", "[Lua] Lua background GC is enabled"));

        LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
        lua_State* L = interpreter.state();
        interpreter.update(); // the collector is stopped from now on
        luaL_newmetatable(L, "Garbage");
        lua_pushcfunction(L, kvl::lua_guarded<finalise_garbage>);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
        std::vector<int> references;
        for (int i = 0; i < kGarbage; ++i) {
            lua_pushnumber(L, static_cast<lua_Number>(i));
            const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
            references.push_back(reference);
            new (lua_newuserdata(L, sizeof(Garbage))) Garbage{&interpreter, &finalised, reference};
            luaL_getmetatable(L, "Garbage");
            lua_setmetatable(L, -2);
            lua_pop(L, 1);
        }
        kvl::script_test::run(L, "for i = 1, 20000 do local t = { i } end");

        // The stand-in freeze touches no Lua; it waits for the finalisers.
        kvl::collect_during_freeze(interpreter, collector, [&] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (finalised.load() < kGarbage && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_EQ(finalised.load(), kGarbage);
        EXPECT_EQ(LuaInterpreter::current(), &interpreter);

        // The references were queued; the frame's update releases them.
        for (int reference : references) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            EXPECT_EQ(lua_tointeger(L, -1), reference - references.front());
            lua_pop(L, 1);
        }
        interpreter.update();
        lua_pushboolean(L, 1);
        const int reused = luaL_ref(L, LUA_REGISTRYINDEX);
        EXPECT_GE(reused, references.front());
        EXPECT_LE(reused, references.back());
    }
    ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
}

std::atomic<bool> g_failing_finaliser_ran{false};

int failing_finaliser(lua_State*) {
    g_failing_finaliser_ran = true;
    throw std::runtime_error("finaliser failed");
}

// An error on the collector thread reaches the thread that lent the state,
// with its own type, once the state is back; the process goes on.
TEST_F(BackgroundCollectorTest, CollectorErrorReachesOwner) {
    g_failing_finaliser_ran = false;
    BackgroundGarbageCollector collector;
    ASSERT_TRUE(collector.enabled());
    LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = interpreter.state();
    interpreter.update();
    lua_newuserdata(L, 4);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, kvl::lua_guarded<failing_finaliser>);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);

    EXPECT_THROW(kvl::collect_during_freeze(interpreter, collector,
                                            [] {
                                                const auto give_up =
                                                    std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                                while (!g_failing_finaliser_ran &&
                                                       std::chrono::steady_clock::now() < give_up)
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                            }),
                 std::runtime_error);
    EXPECT_EQ(LuaInterpreter::current(), &interpreter);
    lua_settop(L, 0);
    EXPECT_EQ(kvl::script_test::eval(L, "1 + 1"), "2");
}

} // namespace
