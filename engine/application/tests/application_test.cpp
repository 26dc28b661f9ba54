// The application on a real context: start-up, program switches and frames
// of small scripts given as compiled files (text chunks load as well).
#include "context_fixture.h"

#include "application.h"
#include "progress_indicator.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threadmanager.h"

namespace {

class ApplicationTest : public kvl_test::ContextTest {
protected:
    void write_program(const std::string& name, const std::string& lua) {
        write_start("compiled/win32/data/lib/" + name + ".luc", lua);
    }
    Application& start(const std::string& scenes = "<scenes><world layer_setup=\"world\"/></scenes>") {
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
        write_start("data/settings/scenes.xml", scenes);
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
