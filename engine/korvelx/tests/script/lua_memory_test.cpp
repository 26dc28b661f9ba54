// Lua memory: the limit of the Lua-heap allocator, its collection requests,
// the out-of-memory handler on "LuaHeap" and the plain allocator.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_memory.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "script_test_support.h"

#include "lauxlib.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>


namespace {

using kvl::LuaInterpreter;
using testing::ContainsRegex;
using kvl::script_test::eval;
using kvl::script_test::run;
namespace lua_memory = kvl::lua_memory;

// Userdata whose finaliser counts into the int behind the upvalue.
int count_finaliser(lua_State* L) {
    ++*static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
    return 0;
}

void push_counted_garbage(lua_State* L, int* counter) {
    lua_newuserdata(L, 8);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, counter);
    lua_pushcclosure(L, count_finaliser, 1);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

std::string memory_error(lua_State* L, const std::string& code) {
    try {
        run(L, code);
    } catch (const kvl::ErrorWithCStack& error) {
        lua_settop(L, 0);
        return error.what();
    }
    return "no error";
}

// Each test starts from the initial figures and leaves them so.
class LuaMemory : public ::testing::Test {
protected:
    void TearDown() override {
        lua_memory::set_limit(lua_memory::INITIAL_LIMIT);
        lua_memory::clear_full_collection_request();
        lua_memory::set_proactive(false);
        kvl::HeapManager::destroy();
    }
};

TEST_F(LuaMemory, InitialLimitThresholds) {
    EXPECT_EQ(lua_memory::limit(), 2147483648u);
    EXPECT_EQ(lua_memory::proactive_threshold(lua_memory::limit()), 1711695424);
    EXPECT_EQ(lua_memory::near_limit_threshold(lua_memory::limit()), 2147381248u);
    // Small limits have no proactive threshold.
    EXPECT_LE(lua_memory::proactive_threshold(1 << 20), 0);
}

struct LimitSettingCase {
    const char* file; // empty: no setting
    uint32_t limit;
};

class LuaMemoryLimitSetting : public ::testing::TestWithParam<LimitSettingCase> {
protected:
    void TearDown() override { lua_memory::set_limit(lua_memory::INITIAL_LIMIT); }
};

// "memory_lua_limit" is in MB; the 32-bit limit holds at most 4 GB less a byte.
TEST_P(LuaMemoryLimitSetting, SetsLimitInMegabytes) {
    const std::string file = GetParam().file;
    kvl::EngineConfig::set_file_path(file.empty() ? std::string(KVL_TEST_DATA_DIR) + "/script/none.cfg"
                                                  : std::string(KVL_TEST_DATA_DIR) + "/script/" + file);
    lua_memory::apply_limit_setting();
    EXPECT_EQ(lua_memory::limit(), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Files, LuaMemoryLimitSetting,
                         ::testing::Values(LimitSettingCase{"", lua_memory::INITIAL_LIMIT},
                                           LimitSettingCase{"lua_limit_64.cfg", 64u << 20},
                                           LimitSettingCase{"lua_limit_8192.cfg", UINT32_MAX}));

TEST_F(LuaMemory, GrowthBeyondLimitFailsWhileFreesSucceed) {
    LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = interpreter.state();
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_memory::set_limit(static_cast<uint32_t>(lua_memory::usage()) + (1u << 20));
    kvl::LogCapture capture;

    run(L, "keep = {} for i = 1, 1000 do keep[i] = string.rep('k', 100) .. i end");
    const std::string error = memory_error(L, "t = {} for i = 1, 100000 do t[i] = string.rep('x', 100) .. i end");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_TRUE(capture.contains("ERR", "Above lua memory limit: "));
    EXPECT_TRUE(capture.contains("ERR", " - forcing garbage collection"));
    EXPECT_TRUE(lua_memory::full_collection_requested());

    // A refused growth leaves usage as it was.
    const uint64_t refused_at = lua_memory::usage();
    EXPECT_THROW(lua_newuserdata(L, 2000000), kvl::ErrorWithCStack);
    EXPECT_EQ(lua_memory::usage(), refused_at);
    lua_settop(L, 0);

    // Freeing works above the limit: the requested collection lowers usage.
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "t");
    lua_memory::set_limit(static_cast<uint32_t>(refused_at) - 200000);
    interpreter.update();
    EXPECT_FALSE(lua_memory::full_collection_requested());
    EXPECT_LT(lua_memory::usage(), refused_at - 500000);
    EXPECT_EQ(eval(L, "#keep"), "1000");
}

// Lua raises its memory error without the error reporter and unwinds the
// stack before the call returns; the error still shows where the script was.
TEST_F(LuaMemory, MemoryErrorShowsTheScriptStackWhereItWasRaised) {
    LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = interpreter.state();
    const std::string code = "function grow()\n"
                             "    local t = {}\n"
                             "    for i = 1, 100000 do t[i] = string.rep('x', 100) .. i end\n"
                             "end\n"
                             "function outer() grow() end\n";
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "@memory.lua"), 0);
    lua_call(L, 0, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_memory::set_limit(static_cast<uint32_t>(lua_memory::usage()) + (1u << 20));
    kvl::LogCapture capture;
    std::string error = "no error";
    try {
        kvl::script::State(L).run_string("outer()");
    } catch (const kvl::LuaRuntimeError& raised) {
        error = raised.what();
    }
    lua_settop(L, 0);
    EXPECT_EQ(error.rfind("not enough memory", 0), 0u) << error;
    const size_t stack = error.find("\n\nSCRIPT STACK\n\n");
    ASSERT_NE(stack, std::string::npos) << error;
    EXPECT_THAT(error.substr(stack), ContainsRegex("grow\\(\\) @memory.lua:3\n(.*\n)?outer\\(\\) @memory.lua:5\n"))
        << error;
}

TEST_F(LuaMemory, NearLimitMessageStartsAboveMargin) {
    LuaInterpreter interpreter(0, false, false, false, kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = interpreter.state();
    const uint64_t base = lua_memory::usage();
    lua_memory::set_limit(static_cast<uint32_t>(base) + lua_memory::NEAR_LIMIT_MARGIN + 4096);
    kvl::LogCapture capture;
    lua_newuserdata(L, 1024); // still below limit - margin
    EXPECT_FALSE(capture.contains("ERR", "Close to lua memory limit: "));
    EXPECT_FALSE(lua_memory::full_collection_requested());
    lua_newuserdata(L, 8192); // past it, within the limit
    EXPECT_TRUE(capture.contains("ERR", "Close to lua memory limit: "));
    EXPECT_FALSE(capture.contains("ERR", "Above lua memory limit: "));
    EXPECT_TRUE(lua_memory::full_collection_requested());
}

TEST_F(LuaMemory, PlainAllocatorHasNoLimit) {
    lua_memory::set_limit(1);
    LuaInterpreter interpreter(0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    EXPECT_EQ(eval(interpreter.state(), "#string.rep('p', 100000)"), "100000");
}

// While a program loads, growth of more than 2 MB above the threshold asks
// for a full collection at the state's next check point.
TEST_F(LuaMemory, ProactiveRequestWhileProgramLoads) {
    kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = interpreter.state();
    lua_gc(L, LUA_GCSTOP, 0);
    // Threshold 80% of 16 MB less 6 MB: about 6.8 MB above what is in use.
    lua_memory::set_limit(static_cast<uint32_t>(lua_memory::usage()) + (16u << 20));
    const int64_t threshold = lua_memory::proactive_threshold(lua_memory::limit());
    ASSERT_GT(threshold, static_cast<int64_t>(lua_memory::usage()));
    int finalised = 0;
    push_counted_garbage(L, &finalised);

    run(L, "keep = {} for i = 1, 20 do keep[i] = string.rep('a', 300000) .. i end");
    EXPECT_EQ(finalised, 0); // below the threshold

    lua_memory::set_proactive(true);
    run(L, "for i = 21, 40 do keep[i] = string.rep('b', 300000) .. i end");
    EXPECT_GT(lua_memory::usage(), static_cast<uint64_t>(threshold));
    EXPECT_EQ(finalised, 1);
    kvl::ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
}

// The handler runs inside Lua's own allocation: it must not collect there
// (no finaliser runs), only ask the next update to.
TEST_F(LuaMemory, ExhaustedLuaHeapFailsRequestAndDefersCollection) {
    kvl::HeapManager::instance().create_heap("LuaHeap", false, false, 2u << 20, 8, nullptr);
    LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = interpreter.state();
    lua_gc(L, LUA_GCSTOP, 0);
    int finalised = 0;
    push_counted_garbage(L, &finalised);
    kvl::LogCapture capture;

    const std::string error = memory_error(L, "t = {} for i = 1, 100000 do t[i] = string.rep('x', 64) .. i end");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_EQ(finalised, 0);
    EXPECT_TRUE(capture.contains("WRN", "[Lua] Lua out of memory, running lua garbage collector. Requested: "));
    EXPECT_TRUE(capture.contains("WRN", "[Lua] Current memory usage: "));
    EXPECT_TRUE(lua_memory::full_collection_requested());

    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "t");
    interpreter.update();
    EXPECT_EQ(finalised, 1);
    EXPECT_FALSE(lua_memory::full_collection_requested());
    EXPECT_EQ(eval(L, "#string.rep('z', 100000)"), "100000");
}

size_t live_count(kvl::HeapBase* heap) { return dynamic_cast<kvl::Heap<0>&>(*heap).statistics().live_count; }

lua_State* lua_heap_state() { return lua_newstate(kvl::lua_heap_alloc, kvl::lua_heap_user_data()); }

void churn(lua_State* L) {
    ASSERT_EQ(luaL_dostring(L, "local t = {} for i = 1, 2000 do t[i] = { i, 'x' .. i } end"), 0);
}

// States are made and allocate on another thread while this one makes heaps:
// the look-up of "LuaHeap" takes the heap manager's lock (the thread sanitizer
// reports the map read racing with the insertions otherwise), and each
// state's blocks come from "LuaHeap" and all go back to it.
TEST_F(LuaMemory, LuaHeapLookUpDoesNotRaceWithHeapsBeingMade) {
    kvl::HeapManager::instance().create_heap("LuaHeap", true, false, 64u << 20, 8, nullptr);
    kvl::HeapBase* lua_heap = kvl::find_lua_heap();
    const size_t blocks_before = live_count(lua_heap);
    std::atomic<bool> stop{false};
    std::atomic<int> states{0};
    std::thread scripts([&] {
        while (!stop.load() || states.load() < 4) {
            lua_State* L = lua_heap_state();
            churn(L);
            lua_close(L);
            ++states;
        }
    });
    for (int i = 0; i < 64; ++i)
        kvl::HeapManager::instance().create_heap("Scratch" + std::to_string(i), true, false, 1u << 20, 8, nullptr);
    stop = true;
    scripts.join();
    EXPECT_EQ(live_count(lua_heap), blocks_before);
}

// A state made before "LuaHeap" exists keeps the default heap for its life:
// its blocks are never released into the heap made later.
TEST_F(LuaMemory, StateKeepsTheHeapItWasMadeWith) {
    lua_State* L = lua_heap_state();
    churn(L);
    kvl::HeapManager::instance().create_heap("LuaHeap", true, false, 64u << 20, 8, nullptr);
    kvl::HeapBase* lua_heap = kvl::find_lua_heap();
    const size_t blocks_before = live_count(lua_heap);
    churn(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(live_count(lua_heap), blocks_before);
    lua_close(L);
    EXPECT_EQ(live_count(lua_heap), blocks_before);

    // A state made now allocates there.
    L = lua_heap_state();
    EXPECT_GT(live_count(lua_heap), blocks_before);
    lua_close(L);
    EXPECT_EQ(live_count(lua_heap), blocks_before);
}

// States on four threads allocate through the plain allocator at once; the
// default heap's lock alone keeps their blocks apart, so every table comes
// back whole and every state closes cleanly.
TEST(LuaPlainAllocatorThreads, StatesOnSeveralThreadsKeepTheirBlocks) {
    constexpr int THREADS = 4;
    std::atomic<int> whole{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&whole, t] {
            lua_State* L = lua_newstate(kvl::lua_plain_alloc, nullptr);
            const std::string code =
                "local t = {} for round = 1, 5 do t = {} for i = 1, 4000 do t[i] = { i, 'v' .. (i + " +
                std::to_string(t) + ") } end end local n = 0 for i = 1, #t do "
                "if t[i][1] == i and t[i][2] == 'v' .. (i + " + std::to_string(t) + ") then n = n + 1 end end return n";
            if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_tonumber(L, -1) == 4000)
                ++whole;
            lua_close(L);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(whole.load(), THREADS);
}

} // namespace
