// The program interpreters' class tables and globals, and the application's
// script singletons, on a started application.
#include "application_fixture.h"

#include "application/application.h"
#include "utility/progress_indicator.h"
#include "application/utility_script_classes.h"
#include "network/http/http.h"
#include "network/scoreboards/score_boards.h"
#include "physics/wind.h"

#include "openal/device/device_info.h"

#include "korvelx/config/database/database.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/script_value.h"
#include "korvelx/script/classes/benchmark.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/classes/xml_node_iterator.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "lauxlib.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

template <class T>
T* existing() {
    return kvl::Singleton<T, kvl::EmptySingeltonTagStruct>::instance();
}

class ScriptGlobalsTest : public kvl_test::ApplicationFixture {
protected:
    Application& start() {
        write_game_context();
        write_project_database();
        EXPECT_TRUE(start_application());
        return *application;
    }
    // Starts and switches to a program "main" with the given text.
    lua_State* program(const std::string& lua = "function init() end") {
        write_program("main", lua);
        Application& app = start();
        app.exec_program("main", "main");
        return app.interpreter()->state();
    }
};

// Pushes the class table under the registry's class index.
void push_registry_class(lua_State* L, int32_t class_index) { kvl::script::push_class_table(L, class_index); }

TEST_F(ScriptGlobalsTest, DirectBuildAfterRegistrationLeavesOneTableEverywhere) {
    lua_State* L = program();
    { kvl::ScriptOOBB registers{kvl::OOBB()}; } // the constructor hands the binder over
    ASSERT_TRUE(kvl::ScriptOOBB::registered());
    const int32_t index = kvl::ScriptOOBB::class_index();
    ASSERT_GT(index, 0);
    lua_getglobal(L, "OOBB");
    const void* before = lua_topointer(L, -1);
    lua_pop(L, 1);

    application->register_script_globals(L);
    EXPECT_EQ(kvl::ScriptOOBB::class_index(), index);
    lua_getglobal(L, "OOBB");
    lua_getglobal(L, "__classes");
    lua_getfield(L, -1, "OOBB");
    push_registry_class(L, index);
    EXPECT_NE(lua_topointer(L, -4), before); // the newer table
    EXPECT_TRUE(lua_rawequal(L, -4, -2));
    EXPECT_TRUE(lua_rawequal(L, -4, -1));
    lua_settop(L, 0);
}

TEST_F(ScriptGlobalsTest, InterpreterWithoutClassesStillGetsTheGlobals) {
    program();
    kvl::LuaInterpreter plain(0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = plain.state();
    application->register_script_globals(L);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_getglobal(L, "__classes");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getglobal(L, "Vector3");
    push_registry_class(L, kvl::ScriptVector3::class_index());
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_getglobal(L, "Wind");
    EXPECT_EQ(kvl::script::reference_cast<Wind>(L, -1), existing<Wind>());
    lua_settop(L, 0);
}

TEST_F(ScriptGlobalsTest, WorkerThreadConstructionDoesNotRegister) {
    // Registration is once per process: the check runs in a fresh child process, so it
    // holds whichever tests ran before it in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
            kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
            bool registered_before = ScoreBoardManager::registered();
            std::thread([] { ScoreBoardManager on_worker; }).join();
            bool worker_left_it = !ScoreBoardManager::registered() && ScoreBoardManager::class_index() == 0;
            { ScoreBoardManager on_main; }
            bool main_registered = ScoreBoardManager::registered();
            // _Exit runs no destructor: the child's own start folder goes here.
            std::error_code ignored;
            std::filesystem::remove_all(folder.path(), ignored);
            std::_Exit(!registered_before && worker_left_it && main_registered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ScriptGlobalsTest, SecondSetupBindsTheSameSingletons) {
    lua_State* L = program();
    const char* globals[] = {"Wind", "Http", "Draw", "Deflection", "ClothManager", "SoundSettings", "Benchmark",
                             "Localizer", "TimerManager", "Profiler"};
    std::vector<kvl::ScriptReferenceBase*> first;
    for (const char* name : globals) {
        lua_getglobal(L, name);
        first.push_back(kvl::script::resolve_handle(L, -1));
        lua_pop(L, 1);
        EXPECT_NE(first.back(), nullptr) << name;
    }
    const void* wind = existing<Wind>();
    application->register_script_globals(L);
    EXPECT_EQ(existing<Wind>(), wind);
    for (size_t i = 0; i < std::size(globals); ++i) {
        lua_getglobal(L, globals[i]);
        EXPECT_EQ(kvl::script::resolve_handle(L, -1), first[i]) << globals[i];
        lua_pop(L, 1);
    }
}

TEST_F(ScriptGlobalsTest, XMLNodeIteratorFactoryYieldsNoObject) {
    lua_State* L = program();
    const kvl::script::ValueFactory factory = kvl::script::value_factory(kvl::XMLNodeIterator::TYPE_ID);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory(), nullptr);
    // A value that cannot be rebuilt reads as no value (it used to be dereferenced).
    kvl::XMLNodeIterator().push(L);
    EXPECT_EQ(kvl::script::value_from_userdata(L, -1), nullptr);
    lua_settop(L, 0);
}

TEST_F(ScriptGlobalsTest, WindStaysTheSameObjectAndCalmsOnEveryProgramSwitch) {
    write_program("second", "function init() same = Global.wind == Wind end");
    lua_State* L = program("function init() Global.wind = Wind end");
    Wind* wind = existing<Wind>();
    ASSERT_NE(wind, nullptr);
    wind->set_enabled(true);
    wind->parameters().speed.mean = 7.0f;
    wind->parameters().direction.started = true;
    wind->parameters().wind = {1.0f, 2.0f, 3.0f};

    application->exec_program("second", "second");
    L = application->interpreter()->state();
    EXPECT_EQ(existing<Wind>(), wind);
    lua_getglobal(L, "Wind");
    EXPECT_EQ(kvl::script::reference_cast<Wind>(L, -1), wind);
    lua_getglobal(L, "same");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    const WindParameters& p = wind->parameters();
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.direction, WindChannel::make(true));
    EXPECT_EQ(p.speed, WindChannel::make(false));
    EXPECT_EQ(p.tilt, WindChannel::make(true));
    EXPECT_EQ(p.speed.period, 10.0f);
    EXPECT_EQ(p.wind, kvl::Vector3());
    EXPECT_EQ(p.propagation_speed, 200.0f);
}

TEST_F(ScriptGlobalsTest, ExtensionOfADeadOrForeignHandleIsNilAndWritesNothing) {
    lua_State* L = program();
    auto dumper = std::make_unique<MeshDumper>();
    dumper->push(L);
    lua_setglobal(L, "dead");
    dumper.reset();
    ASSERT_EQ(luaL_dostring(L, R"(
        MeshDumper.set_extension(dead, 5)
        dead_extension = MeshDumper.extension(dead)
        MeshDumper.set_extension(Http, 6)
        foreign_extension = MeshDumper.extension(Http)
        own_extension = Http:extension())"), 0)
        << lua_tostring(L, -1);
    for (const char* name : {"dead_extension", "foreign_extension", "own_extension"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptGlobalsTest, TeardownDeletesTheSingletonsAndAnotherApplicationStartsClean) {
    program("function init() Global.wind = Wind end");
    application.reset();
    EXPECT_EQ(existing<Wind>(), nullptr);
    EXPECT_EQ(existing<Http>(), nullptr);
    EXPECT_EQ(existing<Draw>(), nullptr);
    EXPECT_EQ(existing<DeflectionManager>(), nullptr);
    EXPECT_EQ(existing<ClothManagerTovo>(), nullptr);
    EXPECT_EQ(existing<openal::DeviceInfo>(), nullptr);
    EXPECT_EQ(existing<kvl::Benchmark>(), nullptr);

    Application& again = start();
    again.exec_program("main", "main");
    lua_State* L = again.interpreter()->state();
    lua_getglobal(L, "Wind");
    EXPECT_EQ(kvl::script::reference_cast<Wind>(L, -1), existing<Wind>());
    lua_settop(L, 0);
}

} // namespace
