// The application on a real context: start-up, program switches and frames
// of small scripts given as compiled files (text chunks load as well).
#include "context_fixture.h"

#include "application.h"
#include "progress_indicator.h"

#include "korvelx/render_device_resource_interface.h"
#include "korvelx/config/database/database.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/memory/dynamicheap.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_manager.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/memory/staticheap.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <chrono>
#include <thread>

namespace {

// The compiled index of a database without entries, as the database writes it.
std::string empty_compiled_index() {
    kvl::Database empty(false, nullptr, "");
    auto* store = new kvl::MemoryDataStore();
    kvl::Archive out("memory", store, 0, 0, true);
    empty.save_binary(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size()));
}

class ApplicationTest : public kvl_test::ContextTest {
protected:
    // The project database: its info file and its compiled index.
    void write_project_database() {
        write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
            <resolution_order property0="platform"/></database>)");
        write_start("compiled/win32/index.bdb", empty_compiled_index());
    }
    void write_program(const std::string& name, const std::string& lua) {
        write_start("compiled/win32/data/lib/" + name + ".luc", lua);
    }
    Application& start(const std::string& scenes = "<scenes><world layer_setup=\"world\"/></scenes>") {
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
        write_start("data/settings/scenes.xml", scenes);
        if (with_database) write_project_database();
        // The shell makes the thread registry; it lives as long as the process.
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        Context& c = make_context();
        application = std::make_unique<Application>(c);
        NullProgressIndicator progress;
        EXPECT_TRUE(application->initialize(progress));
        return *application;
    }
    std::string global(const char* name) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, name);
        const std::string text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    void TearDown() override {
        application.reset();
        ContextTest::TearDown();
    }

    std::unique_ptr<Application> application;
    bool with_database = true;
};

TEST_F(ApplicationTest, ProgramSwitchKeepsGlobalAndDropsTheRest) {
    write_program("main", "function init() Global.score = 5 leftover = 1 end");
    write_program("second", "function init() seen_score = Global.score seen_leftover = leftover end");
    Application& app = start();
    kvl::LogCapture capture;
    app.exec_program("main", "main");
    EXPECT_EQ(global("leftover"), "1");
    app.exec_program("second", "second");
    EXPECT_EQ(global("seen_score"), "5");
    EXPECT_EQ(global("seen_leftover"), "nil");
    EXPECT_EQ(app.running_program(), "second");
    EXPECT_TRUE(capture.contains("INF", "[Application:exec_program] Program second started and running"));
}

TEST_F(ApplicationTest, AfterTheProgramSwitchTheStreamerThreadServesRequests) {
    write_program("main", "function init() end");
    Application& app = start();
    app.exec_program("main", "main");
    auto* request = new kvl::FileRequest("data\\settings\\scenes.xml");
    kvl::FileRequestManager::instance()->add_request(request);
    // Loaded, not yet completed: only the streamer's own thread reads without
    // an update or a completion on this thread.
    for (int i = 0; i < 500 && request->status() != kvl::REQSTAT_LOADED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(request->status(), kvl::REQSTAT_LOADED);
    kvl::FileRequestManager::instance()->update();
    EXPECT_TRUE(request->completed());
    EXPECT_GT(request->size(), 0u);
    delete request;
}

TEST_F(ApplicationTest, AProgramWithoutUpdateFailsInItsFirstFrame) {
    write_program("main", "function init() end function render() end");
    Application& app = start();
    app.exec_program("main", "main");
    EXPECT_THROW(app.run_frame(), kvl::LuaError);
}

TEST_F(ApplicationTest, FramesCallTheCallbacksAndSyncDebugFlags) {
    write_program("main", R"(
        updates, renders, ends = 0, 0, 0
        function init() Global.show_sound = true end
        function update(t, dt) updates = updates + 1 end
        function render() renders = renders + 1 end
        function end_frame() ends = ends + 1 end)");
    Application& app = start();
    bool* show_sound = app.debug_flag("show_sound");
    bool* show_decals = app.debug_flag("show_decals");
    *show_decals = true;
    app.exec_program("main", "main");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(global("updates"), "3");
    EXPECT_EQ(global("renders"), "3");
    EXPECT_EQ(global("ends"), "3");
    EXPECT_TRUE(*show_sound);
    EXPECT_FALSE(*show_decals); // nil in Global reads false, whatever was set through the address
    app.quit();
    EXPECT_TRUE(app.run_frame());
}

TEST_F(ApplicationTest, ScenesComeFromTheSceneConfiguration) {
    write_program("main", "function init() end");
    Application& app = start(R"(<scenes><world layer_setup="world"/><scene name="hud" type="underlay" layer_setup="gui"/>
                                <other/></scenes>)");
    ASSERT_EQ(app.scenes().size(), 2u);
    EXPECT_EQ(app.scenes().at(kvl::idstring("World")).description.layer_setup, kvl::idstring("world"));
    EXPECT_EQ(app.scenes().at(kvl::idstring("hud")).description.layer_setup, kvl::idstring("gui"));
    EXPECT_THROW(app.setup_scenes("data/settings/missing.xml"), kvl::ErrorWithCStack);
    write_start("data/settings/bad.xml", "<notscenes/>");
    EXPECT_THROW(app.setup_scenes("data/settings/bad.xml"), kvl::ErrorWithCStack);
}

} // namespace

namespace {

TEST_F(ApplicationTest, ProgramsGetTheEngineLibrariesAndValueClasses) {
    write_program("main", R"(function init()
        length = utf8.len("\195\169\226\130\172")
        rounded = math.round(2.5)
        v = Vector3(1, 2, 3)
        y = v.y
    end)");
    Application& app = start();
    app.exec_program("main", "main");
    EXPECT_EQ(global("length"), "2");
    EXPECT_EQ(global("y"), "2");
    EXPECT_NE(global("rounded"), "nil");
}

} // namespace

namespace {

TEST_F(ApplicationTest, SceneConfigurationFaults) {
    write_program("main", "function init() end");
    write_start("data/settings/no_layers.xml", R"(<scenes><scene name="hud" type="underlay"/></scenes>)");
    write_start("data/settings/blanks.xml",
                R"(<scenes><world layer_setup="world" pre_clear_flags="surface | depth" post_clear_flags="stencil"/>
                   <scene name="menu" type="nothing_known" layer_setup="gui"/></scenes>)");
    Application& app = start();
    // A scene must say how it renders.
    try {
        app.setup_scenes("data/settings/no_layers.xml");
        FAIL() << "a scene without layer setup was accepted";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("engine/application/source/scene:40 "
                                             "node.has_parameter(ID(layer_setup)) Scene is lacking layer setup tag."),
                  std::string::npos)
            << e.what();
    }
    // Blanks around "|" make pieces no flag matches: each is skipped with a warning.
    kvl::LogCapture capture;
    app.setup_scenes("data/settings/blanks.xml");
    EXPECT_TRUE(capture.contains("WRN", "[LayerManager] Unknown clear flag: surface  - skipping."));
    EXPECT_TRUE(capture.contains("WRN", "[LayerManager] Unknown clear flag:  depth - skipping."));
    const SceneDescription& world = app.scenes().at(kvl::idstring("World")).description;
    EXPECT_EQ(world.pre_clear_flags, 0u);
    EXPECT_EQ(world.post_clear_flags, clear_stencil);
    // An unknown type still gets its entry and description.
    EXPECT_EQ(app.scenes().at(kvl::idstring("menu")).description.layer_setup, kvl::idstring("gui"));
}

class ApplicationHeapsTest : public ApplicationTest {
protected:
    void TearDown() override {
        ApplicationTest::TearDown();
        kvl::HeapManager::destroy();
        kvl::MemoryBudgets::reset_for_tests();
    }
};

TEST_F(ApplicationHeapsTest, BudgetsMakeTheNamedHeapsOnce) {
    // Negative: a growing heap of that size; 0: none; positive: a fixed heap.
    write_config("[all]\nmemory_lua_limit=-16\nmemory_physics_limit=0\nmemory_bink_limit=2\n");
    kvl::MemoryBudgets::load();
    write_program("main", "function init() Global.kept = 1 end");
    Application& app = start();
    kvl::HeapManager& heaps = kvl::HeapManager::instance();
    auto* lua = dynamic_cast<kvl::DynamicHeap<0>*>(heaps.get_heap("LuaHeap"));
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(lua->heap_size_max(), 16u << 20);
    EXPECT_FALSE(heaps.heap_exists("PhysicsHeap"));
    auto* bink = dynamic_cast<kvl::StaticHeap<0>*>(heaps.get_heap("BinkHeap"));
    ASSERT_NE(bink, nullptr);
    EXPECT_EQ(bink->default_alignment(), 16u);
    // Programs run from the Lua heap.
    app.exec_program("main", "main");
    kvl::HeapAnalysis analysis;
    lua->analyze(&analysis);
    EXPECT_GT(analysis.used_bytes, 0u);
    // The heaps belong to one application: a second one cannot make them again.
    EXPECT_THROW(Application second(*context), kvl::ErrorWithCStack);
}

} // namespace

namespace {

TEST_F(ApplicationTest, TheProjectDatabaseMustBeThere) {
    write_program("main", "function init() end");
    write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
    write_start("data/settings/scenes.xml", "<scenes/>");
    if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
    struct Case {
        bool info;
        bool index;
        std::string error;
    };
    const Case cases[] = {
        {false, true, "engine/application/source/application:1414 info_xml Unable to open info.xml for project db"},
        {true, false, "engine/application/source/application:1419 index_bdb Cannot open compiled\\win32\\index.bdb"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(std::filesystem::path(ContextTest::start()) / "db");
        std::filesystem::remove(std::filesystem::path(ContextTest::start()) / "compiled/win32/index.bdb");
        if (c.info) write_start("db/info.xml", "<database/>");
        if (c.index) write_start("compiled/win32/index.bdb", empty_compiled_index());
        context.reset();
        Application app(make_context());
        NullProgressIndicator progress;
        try {
            app.initialize(progress);
            ADD_FAILURE() << "started without " << (c.info ? "index" : "info");
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(ApplicationTest, TheProjectDatabaseIsTheReadOnlyMainDatabase) {
    write_program("main", "function init() end");
    Application& app = start();
    ASSERT_NE(app.database(), nullptr);
    EXPECT_EQ(kvl::MainDatabase::instance(), app.database());
    EXPECT_TRUE(app.database()->readonly());
    EXPECT_EQ(app.database()->name(), kvl::idstring("game"));
    EXPECT_EQ(app.database()->globals().to_string(), "{platform=win32, localization=english}");
}

} // namespace

TEST_F(ApplicationTest, TheResourceInterfaceLivesFromStartUpToShutDown) {
    EXPECT_FALSE(kvl::RenderDeviceResourceInterface::exists());
    start();
    EXPECT_TRUE(kvl::RenderDeviceResourceInterface::exists());
    EXPECT_EQ(kvl::RenderDeviceResourceInterface::instance()->_device, nullptr);
    application.reset();
    EXPECT_FALSE(kvl::RenderDeviceResourceInterface::exists());
}
