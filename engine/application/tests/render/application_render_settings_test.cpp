// The render-settings methods of "Application" on a started application, called by
// a program as a game calls them.
#include "../application/application_fixture.h"

#include "application/application.h"
#include "context/context.h"

#include "korvelx/system_info.h"
#include "korvelx/utility/log.h"
#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

namespace {

class ApplicationRenderSettingsTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        ASSERT_FALSE(HasFatalFailure());
        run("function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end");
    }
    void TearDown() override {
        kvl::SystemInfo::set_video_memory_mb(std::nullopt);
        kvl::SystemInfo::set_gpu_category(std::nullopt);
        ApplicationFixture::TearDown();
    }
    std::string mode_state() {
        return run("local r = RenderSettings.resolution return r.x .. 'x' .. r.y .. 'x' .. r.z .. ' ' .. "
                   "tostring(RenderSettings.fullscreen)") +
               " " + std::to_string(application->screen_width()) + "x" + std::to_string(application->screen_height());
    }
};

TEST_F(ApplicationRenderSettingsTest, SetModeTable) {
    struct Case {
        const char* call;
        const char* state;
        int32_t refresh_rate;
        float frame_period;
    };
    // Each row continues from the one before.
    const Case cases[] = {
        // The renderer opened windowed at the display's rate (60 where it cannot tell).
        {"Application:set_mode(1280, 720)", "1280x720x60 true 1280x720", 60, 1.0f / 60.0f},
        {"Application:set_mode(1024, 768, true, 75)", "1024x768x75 true 1024x768", 75, 1.0f / 75.0f},
        // A refresh rate in windowed mode leaves the rate as it was.
        {"Application:set_mode(800, 600, false, 50)", "800x600x75 false 800x600", 75, 1.0f / 75.0f},
        // Below 1 is no rate.
        {"Application:set_mode(1920, 1080, true, 0)", "1920x1080x75 true 1920x1080", 75, 1.0f / 75.0f},
        {"Application:set_mode(1600, 900, nil, nil, true, false)", "1600x900x75 true 1600x900", 75, 1.0f / 75.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(std::string(c.call) + " return 1"), "1") << c.call;
        EXPECT_EQ(mode_state(), c.state) << c.call;
        EXPECT_EQ(application->device_parameters().refresh_rate(), c.refresh_rate) << c.call;
        EXPECT_FLOAT_EQ(application->frame_period(), c.frame_period) << c.call;
    }
    EXPECT_TRUE(application->device_parameters().keep_window_size);
    EXPECT_FALSE(application->device_parameters().center_window);
    EXPECT_EQ(run("local l = RenderSettings.lighting_resolution return l.x .. 'x' .. l.y .. 'x' .. l.z .. ' ' .. "
                  "tostring(RenderSettings.lowres_lighting)"),
              "1600x900x0 false");
    // Width and height are required numbers.
    EXPECT_NE(run("local ok, message = try(Application.set_mode, Application, 'wide', 600) return tostring(ok)"),
              "true");
}

// Sizes no back buffer can have are refused before anything changes (an
// empty one once failed only later, in the renderer's copy for a screenshot,
// and ended the game): the mode and a screenshot stay as they were.
TEST_F(ApplicationRenderSettingsTest, SizesNoBackBufferCanHaveAreRefusedNamingTheArgument) {
    const std::string before = mode_state();
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"0, 200", "[Lua] Application:set_mode argument 2 (width) needs a finite number from 1 to 16384, got 0"},
        {"-1, 200", "[Lua] Application:set_mode argument 2 (width) needs a finite number from 1 to 16384, got -1"},
        {"0/0, 200", "[Lua] Application:set_mode argument 2 (width) needs a finite number from 1 to 16384, got nan"},
        {"2^31, 200",
         "[Lua] Application:set_mode argument 2 (width) needs a finite number from 1 to 16384, got 2.14748e+09"},
        {"320, 0", "[Lua] Application:set_mode argument 3 (height) needs a finite number from 1 to 16384, got 0"},
        {"320, math.huge",
         "[Lua] Application:set_mode argument 3 (height) needs a finite number from 1 to 16384, got inf"},
        {"320, 200, false, 0/0",
         "[Lua] Application:set_mode argument 5 (refresh rate) needs a finite number from 0 to 1000, got nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(std::string("local ok, message = try(Application.set_mode, Application, ") + c.arguments +
                      ") return tostring(ok) .. ' ' .. message"),
                  std::string("false ") + c.message)
            << c.arguments;
        EXPECT_EQ(mode_state(), before) << c.arguments;
    }
    const std::string shot = screenshot("after.tga");
    EXPECT_GT(shot.size(), 18u + size_t(application->screen_width()) * application->screen_height() * 3u);
}

TEST_F(ApplicationRenderSettingsTest, ApplyRenderSettingsSetsTheModeFromTheMap) {
    application->set_render_settings_dirty(true);
    EXPECT_EQ(run("return Application:render_settings_dirty()"), "true");
    EXPECT_EQ(run("RenderSettings.resolution = Vector3(1024, 768, 0) RenderSettings.fullscreen = false "
                  "RenderSettings.adapter_index = -1 Application:apply_render_settings() "
                  "return Application:render_settings_dirty()"),
              "false");
    EXPECT_EQ(application->screen_width(), 1024u);
    EXPECT_EQ(application->screen_height(), 768u);
    EXPECT_TRUE(application->device_parameters().windowed());
    EXPECT_EQ(application->device_parameters().adapter_index, 0);
    // A rate of 0 keeps the frame period instead of making it infinite.
    EXPECT_FLOAT_EQ(application->frame_period(), 1.0f / 60.0f);

    // An adapter the device does not have is stored and refused.
    EXPECT_NE(run("RenderSettings.resolution = Vector3(1280, 720, 50) RenderSettings.fullscreen = true "
                  "RenderSettings.adapter_index = 2 Application:apply_render_settings() return 1")
                  .find("Failed setting new video mode."),
              std::string::npos);
    EXPECT_EQ(application->device_parameters().adapter_index, 2);
    EXPECT_EQ(run("RenderSettings.adapter_index = 0 Application:apply_render_settings() return 1"), "1");
    EXPECT_EQ(application->device_parameters().adapter_index, 0);
    EXPECT_EQ(application->device_parameters().refresh_rate(), 50);
    EXPECT_FLOAT_EQ(application->frame_period(), 1.0f / 50.0f);
    EXPECT_EQ(run("local l = RenderSettings.lighting_resolution return l.x .. 'x' .. l.y"), "1280x720");

    // "fullscreen" must be a boolean.
    EXPECT_EQ(run("RenderSettings.fullscreen = 1 local ok = try(Application.apply_render_settings, Application) "
                  "return tostring(ok)"),
              "false");
}

TEST_F(ApplicationRenderSettingsTest, SaveRenderSettingsWritesTheParametersToTheContextsFile) {
    d3d9::recording::Recording recording;
    recording.modes = {{640, 480, 60, d3d9::D3DFMT_X8R8G8B8}, {1280, 720, 60, d3d9::D3DFMT_X8R8G8B8}};
    EXPECT_EQ(run("Application:set_mode(1280, 720, false) Application:save_render_settings() "
                  "return Application:render_settings_filename()"),
              "\\data\\settings\\renderer_settings.xml");
    EXPECT_EQ(read("\\data\\settings\\renderer_settings.xml"),
              "<!--\n\n\tHardware supported configurations:\n\n\tAdapter: recording twin\n\tAdapter index: 0\n"
              "\t\tModes (width x height x refresh):\n\t\t\t1280x720x60\n\n-->\n<renderer_config>\n\t<d3d_device\n"
              "\t\tadapter = \"recording twin\"\n\t\tadapter_index = \"0\"\n\t\tresolution = \"1280 720\"\n"
              "\t\twindowed = \"true\"\n\t\trefresh_rate = \"60\"\n\t/>\n</renderer_config>\n");
}

TEST_F(ApplicationRenderSettingsTest, DetectionWritesTheApplicationsSettings) {
    d3d9::recording::Recording recording;
    recording.caps.MaxAnisotropy = 16;
    kvl::SystemInfo::set_video_memory_mb(300);
    kvl::SystemInfo::set_gpu_category(kvl::SystemInfo::MINIMAL);
    kvl::LogCapture capture;
    EXPECT_EQ(run("Application:autodetect_render_settings() return RenderSettings.texture_quality .. ' ' .. "
                  "RenderSettings.effect_quality .. ' ' .. RenderSettings.max_anisotropy .. ' ' .. "
                  "RenderSettings.shadow_quality"),
              "medium low 1 disabled");
    EXPECT_TRUE(capture.contains("INF", "GPU was categorized as MINIMAL."));

    // An unknown category is HIGHEND, said once in the log; the device's anisotropy is capped at 8.
    kvl::SystemInfo::set_gpu_category(std::nullopt);
    EXPECT_EQ(run("Application:autodetect_render_settings() return RenderSettings.max_anisotropy .. ' ' .. "
                  "RenderSettings.shadow_quality"),
              "8 high");
    EXPECT_TRUE(capture.contains("INF", "[SystemInfo] Failed detecting GPU power. Defaulting to HIGHEND."));
    // Frames that follow keep them: they are the application's own.
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(application->render_settings()[kvl::idstring("shadow_quality")], kvl::Variant("high"));
}

} // namespace
