// Interpreters: registry slots and versions, the live table, the current and
// loading interpreters, queued releases and the sandboxed globals.
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "script_test_support.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using kvl::LuaInterpreter;
using kvl::ThreadRegistry;
using kvl::script_test::eval;
using kvl::script_test::run;

int global_type(lua_State* L, const char* name) {
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

constexpr auto kHeap = kvl::LUA_ALLOCATOR_LUA_HEAP;
constexpr auto kPlain = kvl::LUA_ALLOCATOR_PLAIN;

// The version counter is process-wide, so the first interpreters are made in a
// fresh process.
TEST(LuaInterpreterDeathTest, FirstVersionsOfProcessAreTwoAndThree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LuaInterpreter first(0, false, false, true, kHeap);
            LuaInterpreter second(0, false, false, false, kPlain);
            std::exit(first.version() == 2 && second.version() == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LuaInterpreter, RegistrySlotsHoldThreadVersionClassTableAndMainFlag) {
    LuaInterpreter interpreter(0, false, false, true, kHeap);
    lua_State* L = interpreter.state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::MAIN_THREAD_REFERENCE);
    EXPECT_EQ(lua_tothread(L, -1), L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::VERSION_REFERENCE);
    EXPECT_EQ(lua_tointeger(L, -1), interpreter.version());
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::CLASS_TABLE_REFERENCE);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::IS_MAIN_REFERENCE);
    EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1));
    lua_settop(L, 0);

    LuaInterpreter other(0, false, true, false, kPlain);
    EXPECT_EQ(other.version(), interpreter.version() + 1);
    EXPECT_EQ(global_type(other.state(), "__classes"), LUA_TTABLE);
    EXPECT_EQ(global_type(L, "__classes"), LUA_TNIL);
}

TEST(LuaInterpreter, BadAllocatorKindFailsCheckAndLeavesNoInterpreter) {
    LuaInterpreter* before = LuaInterpreter::current();
    try {
        LuaInterpreter bad(0, false, false, true, static_cast<kvl::LuaAllocatorKind>(2));
        FAIL() << "constructed";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("script/interpreter"), std::string::npos) << text;
        EXPECT_NE(text.find("Bad allocation"), std::string::npos) << text;
    }
    EXPECT_EQ(LuaInterpreter::current(), before);
}

TEST(LuaInterpreter, FindLiveForgetsDestroyedInterpreterEvenAtSameAddress) {
    auto first = std::make_unique<LuaInterpreter>(0, false, false, false, kPlain);
    lua_State* old_state = first->state();
    const int32_t old_version = first->version();
    EXPECT_EQ(LuaInterpreter::find_live(old_state, old_version), first.get());
    first.reset();
    EXPECT_EQ(LuaInterpreter::find_live(old_state, old_version), nullptr);

    // A later state may reuse the address; the version tells them apart.
    LuaInterpreter second(0, false, false, false, kPlain);
    EXPECT_EQ(LuaInterpreter::find_live(old_state, old_version), nullptr);
    EXPECT_EQ(LuaInterpreter::find_live(second.state(), second.version()), &second);
    EXPECT_EQ(LuaInterpreter::find_live(second.state(), old_version), nullptr);
}

TEST(LuaInterpreter, CurrentAndStateOfThreadFollowMainAndLoadingInterpreters) {
    ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    const auto main_id = kvl::ThreadManager::get_cur_id();
    {
        LuaInterpreter main(0, false, false, true, kHeap);
        LuaInterpreter loading(0, true, false, false, kPlain);
        EXPECT_EQ(LuaInterpreter::current(), &main);
        EXPECT_EQ(LuaInterpreter::main_lua_state(), main.state());
        EXPECT_EQ(LuaInterpreter::state_of_thread(main_id), main.state());

        std::thread([&] {
            ThreadRegistry::register_thread(kvl::LOADING_THREAD);
            LuaInterpreter::set_loading_interpreter(&loading);
            EXPECT_EQ(LuaInterpreter::state_of_thread(kvl::ThreadManager::get_cur_id()), loading.state());
            EXPECT_THROW(LuaInterpreter::current(), kvl::ErrorWithCStack);
            EXPECT_THROW(LuaInterpreter::main_lua_state(), kvl::ErrorWithCStack);
        }).join();
        EXPECT_EQ(LuaInterpreter::state_of_thread(main_id + 1000), nullptr);
    }
    EXPECT_EQ(LuaInterpreter::current(), nullptr);
    EXPECT_EQ(LuaInterpreter::loading_interpreter(), nullptr);
    EXPECT_EQ(LuaInterpreter::state_of_thread(main_id), nullptr);
    ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
    ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
}

TEST(LuaInterpreter, WithoutLibrariesHasNoStandardLibrariesNorRequire) {
    LuaInterpreter bare(0, false, false, false, kPlain);
    for (const char* name : {"require", "string", "print", "type", "PRODUCTION"})
        EXPECT_EQ(global_type(bare.state(), name), LUA_TNIL) << name;
}

TEST(LuaInterpreter, LibrariesComeSandboxed) {
    LuaInterpreter interpreter(0, true, false, false, kPlain);
    lua_State* L = interpreter.state();
    for (const char* name : {"loadfile", "load", "pcall", "xpcall"})
        EXPECT_EQ(eval(L, std::string("type(") + name + ")"), "nil") << name;
    // The engine's loaders, which read through the virtual file system.
    for (const char* name : {"require", "dofile"})
        EXPECT_EQ(eval(L, std::string("type(") + name + ")"), "function") << name;
    EXPECT_EQ(eval(L, "select('#', PRODUCTION(1, 2))"), "0");
    EXPECT_EQ(eval(L, "string.rep('a', 3)"), "aaa");
    EXPECT_EQ(eval(L, "math.floor(2.5)"), "2");
}

// Who releases decides: the owner thread releases at once unless the state is
// lent to the collector; other threads queue until update.
enum class Releaser { OwnerThread, OwnerWhileCollecting, OtherThread, OwnerUnregistered };

class ReleaseReference : public ::testing::TestWithParam<Releaser> {};

TEST_P(ReleaseReference, ReleasesAtOnceOnlyOnOwnerThreadOutsideCollection) {
    const Releaser releaser = GetParam();
    if (releaser != Releaser::OwnerUnregistered)
        ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    LuaInterpreter interpreter(0, false, false, true, kHeap);
    lua_State* L = interpreter.state();
    lua_pushstring(L, "kept");
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);

    switch (releaser) {
    case Releaser::OwnerThread:
    case Releaser::OwnerUnregistered:
        interpreter.release_reference(reference);
        break;
    case Releaser::OwnerWhileCollecting:
        LuaInterpreter::set_in_garbage_thread(true);
        interpreter.release_reference(reference);
        LuaInterpreter::set_in_garbage_thread(false);
        break;
    case Releaser::OtherThread:
        std::thread([&] { interpreter.release_reference(reference); }).join();
        break;
    }
    const bool at_once = releaser == Releaser::OwnerThread;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    EXPECT_EQ(lua_isstring(L, -1) && !lua_isnumber(L, -1), !at_once);
    lua_pop(L, 1);

    interpreter.update();
    // A released slot is handed out again by the next reference.
    lua_pushstring(L, "next");
    EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), reference);
    ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
}

INSTANTIATE_TEST_SUITE_P(Releasers, ReleaseReference,
                         ::testing::Values(Releaser::OwnerThread, Releaser::OwnerWhileCollecting,
                                           Releaser::OtherThread, Releaser::OwnerUnregistered));

} // namespace
