// The application on a real context: start-up, program switches and frames
// of small scripts given as compiled files (text chunks load as well).
#include "application_fixture.h"

#include "application/application.h"
#include "physics/queries/raycast_debug.h"
#include "utility/progress_indicator.h"
#include "render/render_interface.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/config/database/database.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/script/interpreter.h"
#include "lauxlib.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/memory/dynamicheap.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_manager.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/memory/staticheap.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/crash/crash_callbacks.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <thread>

namespace {

class ApplicationTest : public kvl_test::ApplicationFixture {
protected:
    Application& start(const std::string& scenes = "<scenes><world layer_setup=\"world\"/></scenes>") {
        write_game_context(scenes);
        if (with_database) write_project_database();
        EXPECT_TRUE(start_application());
        return *application;
    }
    std::string global(const char* name) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, name);
        const std::string text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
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

// A watch keeps the flag's address: it follows the flag, and a later
// application's flags are looked up again, not read through the old address.
TEST_F(ApplicationTest, AWatchedDebugFlagFollowsItsApplication) {
    DebugFlagWatch watch("show_raycast");
    EXPECT_FALSE(watch.on()); // no application
    write_program("main", "function init() end");
    Application* first = &start();
    EXPECT_FALSE(watch.on());
    *first->debug_flag("show_raycast") = true;
    EXPECT_TRUE(watch.on());
    application.reset();
    EXPECT_FALSE(watch.on());
    ASSERT_TRUE(start_application());
    EXPECT_FALSE(watch.on());
    *application->debug_flag("show_raycast") = true;
    EXPECT_TRUE(watch.on());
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
        if (c.index) write_start("compiled/win32/index.bdb", kvl_test::empty_compiled_index());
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

TEST_F(ApplicationTest, TheResourceInterfaceLivesFromStartUpToShutDown) {
    EXPECT_FALSE(kvl::RenderDeviceResourceInterface::exists());
    start();
    EXPECT_TRUE(kvl::RenderDeviceResourceInterface::exists());
    // Made before the renderer, so the device registers itself when it opens.
    EXPECT_EQ(kvl::RenderDeviceResourceInterface::instance()->_device, application->render_interface()->device());
    application.reset();
    EXPECT_FALSE(kvl::RenderDeviceResourceInterface::exists());
}

struct IndexEntry {
    const char* type;
    const char* name;
    const char* path;
};

// A compiled index holding the entries, as the database's binary writer makes it.
std::string compiled_index(const std::vector<IndexEntry>& entries) {
    kvl::Database database(false, nullptr, "");
    for (const IndexEntry& e : entries)
        database.add(kvl::DatabaseEntry(kvl::idstring(e.type), kvl::idstring(e.name), {}, kvl::idstring("xml"), e.path),
                     false, true);
    auto* store = new kvl::MemoryDataStore();
    kvl::Archive out("memory", store, 0, 0, true);
    database.save_binary(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size()));
}

std::vector<std::string> merge_lines(const kvl::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& line : capture.lines())
        if (line.channel == "INF" && line.text.find("Merging compiled dlc") != std::string::npos)
            lines.push_back(line.text.substr(0, line.text.find('\n')));
    return lines;
}

TEST_F(ApplicationTest, DlcIndexesMergeInNameOrderAndTheFirstKeyWins) {
    write_program("main", "function init() end");
    write_start("compiled/win32/dlc/index_b", compiled_index({{"unit", "tank_b", "b"}, {"unit", "shared", "from_b"}}));
    write_start("compiled/win32/dlc/index_a", compiled_index({{"unit", "tank_a", "a"}, {"unit", "shared", "from_a"}}));
    write_start("compiled/win32/dlc/index_", compiled_index({{"unit", "bare", "bare"}}));
    write_start("compiled/win32/dlc/Index_c", compiled_index({{"unit", "upper", "c"}}));
    write_start("compiled/win32/dlc/xindex_d", compiled_index({{"unit", "later", "d"}}));
    kvl::LogCapture capture;
    Application& app = start();
    const std::vector<std::string> expected{
        "[Application] Merging compiled dlc database index compiled/win32/dlc/index_",
        "[Application] Merging compiled dlc database index compiled/win32/dlc/index_a",
        "[Application] Merging compiled dlc database index compiled/win32/dlc/index_b"};
    EXPECT_EQ(merge_lines(capture), expected);
    const kvl::MainDatabase& database = *app.database();
    for (const char* name : {"tank_a", "tank_b", "bare", "shared"})
        EXPECT_TRUE(database.lookup(kvl::idstring("unit"), kvl::idstring(name)).valid()) << name;
    for (const char* name : {"upper", "later"})
        EXPECT_FALSE(database.lookup(kvl::idstring("unit"), kvl::idstring(name)).valid()) << name;
    const std::string shared = database.lookup(kvl::idstring("unit"), kvl::idstring("shared")).file_name();
    EXPECT_NE(shared.find("from_a"), std::string::npos) << shared;
    EXPECT_EQ(database.globals().to_string(), "{platform=win32, localization=english}");
}

TEST_F(ApplicationTest, DlcIndexesWithoutTheInfoFileFail) {
    write_program("main", "function init() end");
    write_start("compiled/win32/dlc/index_1", compiled_index({{"unit", "tank", "tank"}}));
    Application& app = start();
    // The project database has read the info file; a later merge finds it gone.
    std::filesystem::remove(std::filesystem::path(ContextTest::start()) / "db/info.xml");
    context->build_file_system();
    try {
        app.merge_dlc_indexes();
        ADD_FAILURE() << "merged without info.xml";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "engine/application/source/application:2139 info_xml Unable to open info.xml for dlc db"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(ApplicationTest, NoDlcFolderMergesNothing) {
    write_program("main", "function init() end");
    kvl::LogCapture capture;
    Application& app = start();
    EXPECT_TRUE(merge_lines(capture).empty());
    EXPECT_FALSE(app.database()->lookup(kvl::idstring("unit"), kvl::idstring("tank_a")).valid());
}

} // namespace

namespace {

// "-fl_level": the level's loading is recorded from the first program switch;
// the second ends the log, which the run loop writes before it quits.
TEST_F(ApplicationTest, LevelLoggingWritesTheLogAfterTheSecondSwitch) {
    const char* frame = "function update() end function render() end";
    write_program("main", std::string("function init() end ") + frame);
    write_program("second", std::string("function init() end ") + frame);
    folder.make_dir("exe");
    ApplicationInfo& info = *ApplicationInfo::instance();
    kvl::FileAccessLogger logger;
    Application& app = start();
    info._file_access_mode = 2;
    info._file_access_log_done = false;
    app.request_program("second", "level_2");
    app.run();
    info._file_access_mode = 0;
    const bool done = info._file_access_log_done;
    info._file_access_log_done = false;
    EXPECT_TRUE(done);
    EXPECT_TRUE(app.quit_requested());
    EXPECT_EQ(app.running_program(), "second");

    const std::string log = folder.read("exe/_file_access_log.xml");
    const std::string boundary = "   <boundary type=\"level\" name=\"second\"/>\r\n";
    const size_t at = log.find(boundary);
    ASSERT_NE(at, std::string::npos) << log;
    // The first program was recorded before the boundary, the second after it.
    EXPECT_LT(log.find("main.luc"), at) << log;
    EXPECT_GT(log.find("second.luc"), at) << log;
}

} // namespace

namespace {

std::ostringstream* g_stack_out = nullptr;

int dump_stack(lua_State*) {
    Application::write_script_stack(static_cast<uint32_t>(platform::current_thread_id()), *g_stack_out);
    return 0;
}

std::string stack_row(const std::string& first, const std::string& second) {
    std::ostringstream row;
    row << std::setw(30) << std::right << first << "  " << std::setw(50) << std::left << second << "  \n";
    return row.str();
}

TEST_F(ApplicationTest, TheScriptStackOfTheInterpreterThreadIsATwoColumnTable) {
    write_program("main", "function init() end");
    Application& app = start();
    app.exec_program("main", "main");
    lua_State* L = app.interpreter()->state();
    lua_register(L, "dump_stack", &dump_stack);
    const std::string code = "function inner() dump_stack() end\nfunction outer() inner() end\n";
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "@scripts/stack.lua"), 0);
    lua_call(L, 0, 0);

    std::ostringstream out;
    g_stack_out = &out;
    lua_getglobal(L, "outer");
    lua_call(L, 0, 0);
    // outer is called from C, so Lua knows no name for it: a blank first cell.
    EXPECT_EQ(out.str(), "Script stack:\n" + stack_row("dump_stack()", "=[C]") +
                             stack_row("inner()", "@scripts/stack.lua:1") + stack_row(" ", "@scripts/stack.lua:2"));

    // Another thread has no interpreter: nothing at all.
    std::ostringstream other;
    g_stack_out = &other;
    std::thread([] { lua_State* none = nullptr; dump_stack(none); }).join();
    EXPECT_EQ(other.str(), "");
    g_stack_out = nullptr;
}

TEST_F(ApplicationTest, TheScriptStackWriterIsACrashCallbackWhileTheApplicationLives) {
    write_program("main", "function init() end");
    const auto& writers = kvl::crash_callbacks::callbacks(kvl::crash_callbacks::thread_information);
    auto holds = [&] { return std::find(writers.begin(), writers.end(), &Application::write_script_stack) != writers.end(); };
    EXPECT_FALSE(holds());
    start();
    EXPECT_TRUE(holds());
    application.reset();
    EXPECT_FALSE(holds());
}

} // namespace

namespace {

TEST(ParentalControl, WithoutAGameExplorerTheCheckPasses) {
    kvl::LogCapture capture;
    Application::check_parental_control();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, "INF");
    EXPECT_EQ(lines[0].text, "[Application] Parental control: Cannot create IGameExplorer - Win2000/XP : passed\n");
}

} // namespace
