// The loading screen on the threaded renderer (recording device): its own Lua
// state with the restricted classes, "arg" copied across, the passes, the
// start failures and the ways it stops.
#include "../application/application_fixture.h"
#include "recording_render_device.h"

#include "culling/radiosity/radiosity_generator.h"
#include "loading/loading_environment.h"
#include "openal/device/device.h"
#include "openal/world/world.h"
#include "render/render_interface.h"

#include "korvelx/utility/log.h"
#include "platform/threads/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const loading_scenes =
    R"(<scenes><world layer_setup="world"/><scene name="loading" type="scene" layer_setup="world" loading_scene="true"/>)"
    R"(<scene name="plain" type="scene" layer_setup="world"/></scenes>)";

// Sorted keys of a class table, one line: "KEYS <name>: a b c".
const char* const loading_key_lister = R"lua(
local function keys(name, t)
    local list = {}
    for k in pairs(t) do list[#list + 1] = tostring(k) end
    table.sort(list)
    print("KEYS " .. name .. ": " .. table.concat(list, " "))
end
)lua";

class LoadingEnvironmentTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            env.set(name, static_cast<const char*>(nullptr));
        RenderInterface::set_device_maker(
            [] { return std::unique_ptr<kvl::RenderDevice>(std::make_unique<kvl_test::RecordingRenderDevice>()); });
        threaded_renderer = true;
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        RenderInterface::set_device_maker(nullptr);
    }
    // The loading programs are written before the game starts, which reads its files' list once.
    void start_game(const std::vector<std::pair<std::string, std::string>>& programs) {
        write_game_context(loading_scenes);
        write_project_database();
        for (const auto& [name, lua] : programs) write_program(name, lua);
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    LoadingEnvironment& loading() { return *application->loading_environment(); }
    // Waits (bounded) until a line of the channel holds the text.
    bool wait_for(const kvl::LogCapture& capture, const std::string& channel, const std::string& text) {
        for (int i = 0; i < 20000 && !capture.contains(channel, text); ++i) platform::sleep_ms(1);
        return capture.contains(channel, text);
    }
    std::string line_with(const kvl::LogCapture& capture, const std::string& start) {
        for (const auto& line : capture.lines())
            if (line.text.rfind(start, 0) == 0) return line.text.substr(0, line.text.find_last_not_of('\n') + 1);
        return "";
    }
    size_t voices_of_game() { return application->sound_world()->voices().size(); }
    // A loading screen that prints "PASS n" at its n-th pass, started at once
    // and past its second pass.
    void start_counting_passes(const kvl::LogCapture& capture) {
        ASSERT_NO_FATAL_FAILURE(start_game({{"passes", R"lua(
function init() end
local n = 0
function update() n = n + 1 print("PASS " .. n) end
)lua"}}));
        loading().set_deferred(false);
        EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/passes.lua', 'loading', {}) return true"), "true");
        ASSERT_TRUE(wait_for(capture, "INF", "PASS 2"));
    }
};

TEST_F(LoadingEnvironmentTest, RunsItsProgramInItsOwnStateUntilStop) {
    ASSERT_NO_FATAL_FAILURE(start_game({{"loading", std::string(loading_key_lister) + R"lua(
function init()
    print("INIT", arg.name, arg.list[2], arg.list.n, #arg.list)
    local controller_methods = {}
    keys("Input", getmetatable(Input))
    keys("Localizer", getmetatable(Localizer))
    print("CHECKS", InputController.add_trigger == nil, InputController.remove_trigger == nil,
          Gui.preload == nil, Gui.preload_font == nil, Scene ~= nil, LoadingViewport ~= nil, Sound ~= nil,
          Application == nil, World == nil, NewLoadingEnvironment == nil, level_load_progress())
    print(1, nil)
end
local count = 0
function update(total, dt)
    count = count + 1
    if count == 1 then print("FIRST", total == dt, dt >= 0) end
    print("UPDATE " .. count)
end
)lua"}}));
    const size_t voices = voices_of_game();
    ASSERT_GT(voices, 0u);
    kvl::LogCapture capture;
    loading().set_deferred(false);
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/loading.lua', 'loading', "
                  "{name = 'level', list = {1, 'two', n = 3}}) return NewLoadingEnvironment:running()"),
              "true");
    ASSERT_TRUE(wait_for(capture, "INF", "UPDATE 5"));
    // The loading screen's world holds the voices while it runs.
    EXPECT_EQ(voices_of_game(), 0u);
    EXPECT_GE(loading().sound_world()->voices().size(), voices);
    EXPECT_EQ(run("NewLoadingEnvironment:stop() return NewLoadingEnvironment:running()"), "false");
    EXPECT_EQ(voices_of_game(), voices);
    EXPECT_EQ(loading().lua(), nullptr);

    EXPECT_EQ(line_with(capture, "INIT"), "INIT\tlevel\ttwo\t3\t2");
    EXPECT_EQ(line_with(capture, "KEYS Input"),
              "KEYS Input: __eq __gc __index __properties __property_writers __tostring alive any_input controller "
              "controller_index extension key keyboard mouse num_controllers num_real_controllers script_reference "
              "script_value set_extension tostring type_id type_name");
    EXPECT_EQ(line_with(capture, "KEYS Localizer"),
              "KEYS Localizer: __eq __gc __index __properties __property_writers __tostring alive extension key "
              "lookup script_reference script_value set_extension set_post_processor tostring type_id type_name");
    EXPECT_EQ(line_with(capture, "CHECKS"),
              "CHECKS\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\ttrue\t-1");
    EXPECT_TRUE(capture.contains("INF", "1\tnil"));
    EXPECT_EQ(line_with(capture, "FIRST"), "FIRST\ttrue\ttrue");
}

TEST_F(LoadingEnvironmentTest, StartsThatFailSayWhyAndLeaveItIdle) {
    ASSERT_NO_FATAL_FAILURE(start_game({{"idle", "function init() end function update() end"}}));
    loading().set_deferred(false);
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"NewLoadingEnvironment:start('data/lib/idle.lua', 'plain', {})",
         "Scene used in LoadingEnvironment has to be tagged as a loading scene."},
        {"NewLoadingEnvironment:start('', 'loading', {})", "No loading script given"},
        {"NewLoadingEnvironment:start()", "No loading script given"},
        {"NewLoadingEnvironment:start('data/lib/missing.lua', 'loading', {})", "Cannot load file"},
    };
    const size_t voices = voices_of_game();
    for (const Case& c : cases) {
        const std::string result = run(c.call);
        EXPECT_NE(result.find(c.message), std::string::npos) << c.call << ": " << result;
        EXPECT_EQ(run("return NewLoadingEnvironment:running()"), "false") << c.call;
        EXPECT_EQ(voices_of_game(), voices) << c.call;
        EXPECT_EQ(loading().lua(), nullptr) << c.call;
        EXPECT_EQ(loading().sound_world(), nullptr) << c.call;
    }
    // A request that failed is gone: the next program switch does not try it again.
    EXPECT_FALSE(loading().start_pending());
    // After all of them it starts, refuses a second start, and stops.
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/idle.lua', 'loading', nil) "
                  "return NewLoadingEnvironment:running()"),
              "true");
    const std::string again = run("NewLoadingEnvironment:start('data/lib/idle.lua', 'loading', {})");
    EXPECT_NE(again.find("LoadingEnvironment already running!"), std::string::npos) << again;
    loading().stop();
    EXPECT_FALSE(loading().running());
    EXPECT_EQ(voices_of_game(), voices);
}

TEST_F(LoadingEnvironmentTest, AnUnknownSceneRunsWithoutScene) {
    ASSERT_NO_FATAL_FAILURE(start_game({{"noscene", R"lua(
function init() print("SCENE", Scene == nil) end
local n = 0
function update() n = n + 1 print("NOSCENE " .. n) end
)lua"}}));
    kvl::LogCapture capture;
    loading().set_deferred(false);
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/noscene.lua', 'nowhere', 1) return true"), "true");
    EXPECT_TRUE(wait_for(capture, "INF", "NOSCENE 3"));
    loading().stop();
    EXPECT_TRUE(capture.contains("INF", "SCENE\ttrue"));
}

TEST_F(LoadingEnvironmentTest, AScriptErrorEndsTheThreadQuietlyAndItStaysRunningUntilStop) {
    ASSERT_NO_FATAL_FAILURE(start_game({{"broken", R"lua(
function init() end
function update(total, dt) error("loading screen broke") end
)lua"}}));
    kvl::LogCapture capture;
    loading().set_deferred(false);
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/broken.lua', 'loading', {}) return true"), "true");
    ASSERT_TRUE(wait_for(capture, "ERR", "loading screen broke"));
    ASSERT_TRUE(wait_for(capture, "INF", "Thread kvlLoadingEnvironment exited"));
    EXPECT_EQ(run("return NewLoadingEnvironment:running()"), "true");
    EXPECT_EQ(run("NewLoadingEnvironment:stop() return NewLoadingEnvironment:running()"), "false");
}

TEST_F(LoadingEnvironmentTest, StopReturnsAfterSignalStopTookTheSignal) {
    ASSERT_NO_FATAL_FAILURE(
        start_game({{"idle", "function init() end local n = 0 function update() n = n + 1 print('IDLE ' .. n) end"}}));
    kvl::LogCapture capture;
    loading().set_deferred(false);
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/idle.lua', 'loading', {}) return true"), "true");
    ASSERT_TRUE(wait_for(capture, "INF", "IDLE 2"));
    // The halt sees the thread's end and takes the event's one signal; stop
    // must not wait for it again.
    loading().signal_stop(false);
    EXPECT_TRUE(loading().running());
    loading().stop();
    EXPECT_FALSE(loading().running());
    // It starts again afterwards.
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/idle.lua', 'loading', {}) return true"), "true");
    loading().stop();
}

TEST_F(LoadingEnvironmentTest, AStartOutsideInitWaitsForTheNextSwitchAndTheLastRequestWins) {
    // The new program's "init" sees the screen running; the switch then stops it.
    ASSERT_NO_FATAL_FAILURE(start_game(
        {{"first", "function init() print('LOADING first') end function update() end"},
         {"second", "function init() print('LOADING second') end function update() end"},
         {"next", "function init() print('MAIN sees', NewLoadingEnvironment:running()) end "
                  "function update() end function render() end"}}));
    kvl::LogCapture capture;
    EXPECT_EQ(run("NewLoadingEnvironment:start('data/lib/first.lua', 'loading', {}) "
                  "NewLoadingEnvironment:start('data/lib/second.lua', 'loading', {}) "
                  "return NewLoadingEnvironment:running()"),
              "false");
    EXPECT_TRUE(loading().start_pending());
    application->request_program("next", "next");
    EXPECT_FALSE(application->run_frame());
    EXPECT_TRUE(capture.contains("INF", "MAIN sees\ttrue"));
    EXPECT_TRUE(capture.contains("INF", "LOADING second"));
    EXPECT_FALSE(capture.contains("INF", "LOADING first"));
    EXPECT_FALSE(loading().running());
    EXPECT_TRUE(loading().deferred());
    EXPECT_FALSE(loading().start_pending());
}

// The main thread's device work (a level's lightmaps) while the loading screen
// draws: each work waits for the render thread as the loading thread's frames
// do, from two threads, and within a hold of the pipe no loading frame is
// presented, so what one work draws the next still reads.
TEST_F(LoadingEnvironmentTest, DeviceWorkOfTheMainThreadHoldsOffTheLoadingFrames) {
    kvl::LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(start_counting_passes(capture));
    RenderInterface* renderer = application->render_interface();
    RadiosityGenerator generator(renderer);
    // Counted on the render thread, where the device is driven.
    const auto presents = [&generator] {
        size_t count = 0;
        EXPECT_TRUE(generator.on_device([&count](kvl::RenderDevice& device) {
            const auto& calls = dynamic_cast<kvl_test::RecordingRenderDevice&>(device).calls;
            count = size_t(std::count(calls.begin(), calls.end(), "present"));
        }));
        return count;
    };
    // The last pass begun: while the pipe is held at most one more begins.
    const auto last_pass = [&capture] {
        int last = 0;
        for (const auto& line : capture.lines())
            if (line.text.rfind("PASS ", 0) == 0) last = std::max(last, std::stoi(line.text.substr(5)));
        return last;
    };
    size_t last = 0;
    int pass = 0;
    {
        PipeHold hold(renderer);
        last = presents();
        pass = last_pass();
    }
    for (int round = 0; round < 5; ++round) {
        // Between the holds the loading screen draws on: a pass begun after
        // the hold ended has been presented.
        ASSERT_TRUE(wait_for(capture, "INF", "PASS " + std::to_string(pass + 3)));
        PipeHold hold(renderer);
        const size_t before = presents();
        EXPECT_GT(before, last) << "round " << round;
        // Three of its passes' time: its next frame waits for the hold's end.
        platform::sleep_ms(100);
        last = presents();
        EXPECT_EQ(last, before) << "round " << round;
        pass = last_pass();
    }
    loading().stop();
    EXPECT_FALSE(loading().running());
}

// The loading screen draws its scene through its viewport, found among the
// renderer's viewports, while the main thread's program makes and destroys its own.
TEST_F(LoadingEnvironmentTest, ViewportsMadeAndDestroyedWhileTheLoadingScreenDraws) {
    kvl::LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(start_counting_passes(capture));
    RenderInterface* renderer = application->render_interface();
    // Made and destroyed again and again for three of its passes, growing the
    // list while the loading thread walks it.
    for (int i = 0; i < 100000 && !capture.contains("INF", "PASS 5"); ++i) {
        std::vector<ApplicationViewPort*> made;
        for (int j = 0; j < 16; ++j) made.push_back(renderer->create_viewport(1, 0.0f, 0.0f, 1.0f, 1.0f));
        for (ApplicationViewPort* viewport : made) renderer->destroy_viewport(viewport);
    }
    ASSERT_TRUE(capture.contains("INF", "PASS 5"));
    // The loading screen's own viewport is still there to draw through.
    ASSERT_TRUE(wait_for(capture, "INF", "PASS 8"));
    loading().stop();
    EXPECT_FALSE(loading().running());
    EXPECT_FALSE(capture.contains("ERR", "viewport"));
}

using LoadingEnvironmentUnthreaded = kvl_test::ApplicationFixture;

TEST_F(LoadingEnvironmentUnthreaded, RefusesTheMainThreadRenderer) {
    write_game_context(loading_scenes);
    write_project_database();
    write_program("main", "function init() end function update() end function render() end");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");
    application->loading_environment()->set_deferred(false);
    const std::string result = run("NewLoadingEnvironment:start('data/lib/main.lua', 'loading', {})");
    EXPECT_NE(result.find("[LoadingEnvironment] Not allowed to start LoadingEnvironment with a non-threaded renderer."),
              std::string::npos)
        << result;
    EXPECT_FALSE(application->loading_environment()->running());
    EXPECT_EQ(run("return LoadingEnvironment ~= nil and NewLoadingEnvironment ~= nil"), "true");
}

} // namespace
