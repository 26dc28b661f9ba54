// The engine core as the application drives it: made at start-up after the
// freezer, the start-up render templates loaded write protected, the script
// rows and the program global over its database, the frame's debug-line
// steps, and deleted before the freezer at shut-down.
#include "application_fixture.h"

#include "application/application.h"
#include "render/render_interface.h"

#include "korvelx/korvel.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::Korvel;

std::string templates_file(const std::string& name) {
    return "<korvel_render_system><render_templates><render_template name=\"" + name +
           "\"><technique name=\"default\"><method name=\"m\"/></technique></render_template>"
           "</render_templates></korvel_render_system>";
}

class ApplicationEngineTest : public kvl_test::ApplicationFixture {
protected:
    Application& start(const std::string& context_extra = "") {
        write_context(context_extra + "<script base=\"data/lib\" exec=\"main\"/>"
                                      "<scene_config file=\"data/settings/scenes.xml\"/>");
        write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end "
                              "function paused_update() end");
        EXPECT_TRUE(start_application());
        return *application;
    }
    kvl::RenderTemplateDatabase& templates() { return application->engine()->render_templates; }
    static size_t lines_of(int index) {
        size_t count = 0;
        for (const auto& list : Korvel::line_object(index)->thread_lines())
            count += list.vertices.size() / 2;
        return count;
    }
    static void draw_one_line_each() {
        for (int i = 0; i < Korvel::DEBUG_LINE_OBJECT_COUNT; ++i)
            Korvel::line_object(i)->add_line({0, 0, 0}, {1, 0, 0}, 0xFFFFFFFF);
    }
};

TEST_F(ApplicationEngineTest, StartUpMakesTheEngineAndLoadsItsTemplatesWriteProtected) {
    write_start("data/shaders/default_render_templates.xml", templates_file("StartUp"));
    EXPECT_EQ(Korvel::instance(), nullptr);
    Application& app = start();
    ASSERT_NE(app.engine(), nullptr);
    EXPECT_EQ(Korvel::instance(), app.engine());
    ASSERT_NE(templates().find(kvl::idstring("StartUp")), nullptr);
    const auto* config = templates().config(kvl::idstring("\\data\\shaders\\default_render_templates.xml"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->priority, 1);
    // Object files read through the engine's factory.
    EXPECT_EQ(kvl::ObjectFactory::instance(), &app.engine()->factory);

    application.reset();
    EXPECT_EQ(Korvel::instance(), nullptr);
    EXPECT_EQ(Korvel::line_object(0), nullptr);
    EXPECT_EQ(kvl::RenderStateFreezer::instance(), nullptr);
}

TEST_F(ApplicationEngineTest, AContextFileElsewhereAndAMissingFile) {
    write_start("data/other/templates.xml", templates_file("Elsewhere"));
    start("<default_win32_render_templates file=\"data/other/templates.xml\"/>");
    EXPECT_NE(templates().find(kvl::idstring("Elsewhere")), nullptr);
    application.reset();

    // No file: nothing is loaded and the game starts.
    start();
    EXPECT_TRUE(templates().templates().empty());
    EXPECT_EQ(templates().config(kvl::idstring("\\data\\shaders\\default_render_templates.xml")), nullptr);
}

TEST_F(ApplicationEngineTest, ScriptsLoadAndUnloadTemplatesThroughTheProgramGlobal) {
    write_start("data/shaders/default_render_templates.xml", templates_file("StartUp"));
    write_start("data/shaders/extra.xml", templates_file("Extra"));
    Application& app = start();
    app.exec_program("main", "main");
    EXPECT_EQ(run("return RenderTemplateDatabase == nil"), "false");
    EXPECT_EQ(run("return RenderTemplateDatabase:alive()"), "true");

    kvl::LogCapture capture;
    EXPECT_EQ(run("Application:load_render_templates('data/shaders/extra.xml') return 'loaded'"), "loaded");
    EXPECT_NE(templates().find(kvl::idstring("Extra")), nullptr);
    EXPECT_EQ(templates().config(kvl::idstring("data/shaders/extra.xml"))->priority, 0);
    EXPECT_EQ(run("Application:unload_render_templates('data/shaders/extra.xml') return 'unloaded'"), "unloaded");
    EXPECT_EQ(templates().find(kvl::idstring("Extra")), nullptr);

    run("Application:unload_render_templates('\\\\data\\\\shaders\\\\default_render_templates.xml')");
    EXPECT_TRUE(capture.contains("WRN", "[RenderTemplateDatabase] Failed unloading template database with name: "
                                        "\\data\\shaders\\default_render_templates.xml - database write protected!"));
    EXPECT_NE(templates().find(kvl::idstring("StartUp")), nullptr);
}

TEST_F(ApplicationEngineTest, FramesClearTheDebugLinesTheirPauseStateAsks) {
    Application& app = start();
    app.exec_program("main", "main");

    draw_one_line_each();
    EXPECT_FALSE(app.run_frame());
    // Running: the unpaused object and the three pause-sensitive ones are
    // cleared; the permanent one keeps its line.
    const size_t running[] = {0, 0, 1, 0, 0};
    for (int i = 0; i < Korvel::DEBUG_LINE_OBJECT_COUNT; ++i)
        EXPECT_EQ(lines_of(i), running[i]) << i;

    app.set_pause_requested(true);
    draw_one_line_each();
    EXPECT_FALSE(app.run_frame());
    ASSERT_TRUE(app.paused());
    // Paused: lines drawn before the pause stay up, but for the screen and
    // unpaused objects.
    const size_t paused[] = {1, 1, 2, 0, 0};
    for (int i = 0; i < Korvel::DEBUG_LINE_OBJECT_COUNT; ++i)
        EXPECT_EQ(lines_of(i), paused[i]) << i;
}

// The stats panel and the freezer's panel write into the engine's outputs
// up to the last frame; shut-down leaves nobody writing into freed outputs.
TEST_F(ApplicationEngineTest, TheDebugOutputsOutliveEveryWriter) {
    Application& app = start("<threaded_renderer value=\"true\"/>");
    app.exec_program("main", "main");
    kvl::DebugOutputs& outputs = app.engine()->debug_outputs;
    EXPECT_EQ(&app.render_interface()->debug_outputs(), &outputs);
    outputs.get_stream("render_state_freezer", 0.04f, -0.9f, -0.9f).flush();
    outputs.set_shown("render_state_freezer", true);
    outputs.set_keep("render_state_freezer", true);
    run("Application:stats('physics', 'bodies 4')");
    EXPECT_FALSE(app.run_frame());
    EXPECT_FALSE(app.run_frame());
    EXPECT_FALSE(outputs.displayed_text("render_state_freezer").empty());
    application.reset();
    EXPECT_EQ(Korvel::instance(), nullptr);
}

} // namespace
