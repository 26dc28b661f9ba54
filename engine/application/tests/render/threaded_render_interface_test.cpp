// The threaded render interface on its own and on a started application:
// message order, the flush's wait, the ring's growth, the render thread's
// refusal to flush, the stop, the render settings' apply, screenshots,
// preload marks and the device's life on the render thread.
#include "../application/application_fixture.h"
#include "recording_render_device.h"
#include "render_thread_gate.h"

#include "render/threaded_render_interface.h"

#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/materials/texture.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "platform/threads/event.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvl_test::RenderThreadGate;

class ThreadedPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        renderer = std::make_unique<ThreadedRenderInterface>(RenderInterfaceSetup{});
    }
    void TearDown() override {
        renderer.reset();
        // The render thread still leaves the thread manager after the renderer
        // is gone; the manager's destructor waits for that, so the thread is not
        // still logging while the process runs its exit handlers.
        delete kvl::ThreadManager::instance();
    }

    // Posts the gate and waits until the render thread sits in it.
    void close_gate() {
        renderer->run_on_render_thread(&RenderThreadGate::hold, &gate);
        gate.entered.wait();
    }
    uint32_t queued() {
        platform::ScopedLock hold(renderer->queue_lock());
        return renderer->queue().count();
    }
    uint32_t capacity() {
        platform::ScopedLock hold(renderer->queue_lock());
        return renderer->queue().capacity();
    }

    std::unique_ptr<ThreadedRenderInterface> renderer;
    RenderThreadGate gate;
};

struct OrderRecord {
    std::vector<int> seen;
    std::atomic<bool> last_finished{false};
};
struct NumberedCall {
    OrderRecord* record;
    int number;
};

TEST_F(ThreadedPipeTest, CallbacksRunInPostingOrderAndTheFlushWaitsForTheLast) {
    constexpr int count = 10000;
    OrderRecord record;
    std::vector<NumberedCall> calls;
    calls.reserve(count);
    for (int i = 0; i < count; ++i) calls.push_back({&record, i});
    for (int i = 0; i < count - 1; ++i)
        renderer->run_on_render_thread(
            [](void* call) {
                auto* numbered = static_cast<NumberedCall*>(call);
                numbered->record->seen.push_back(numbered->number);
            },
            &calls[i]);
    // The last one is still running when the flush starts waiting.
    renderer->run_on_render_thread(
        [](void* call) {
            auto* numbered = static_cast<NumberedCall*>(call);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            numbered->record->seen.push_back(numbered->number);
            numbered->record->last_finished = true;
        },
        &calls[count - 1]);
    renderer->flush_pipe(false, false);
    EXPECT_TRUE(record.last_finished);
    EXPECT_EQ(renderer->pending(), 0);
    ASSERT_EQ(record.seen.size(), size_t(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(record.seen[i], i);
}

TEST_F(ThreadedPipeTest, AFlushWithNothingPendingLeavesTheEventsAlone) {
    // The render thread waits on the wake event it was never given.
    renderer->flush_pipe(false, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(renderer->wake_event_set());
    EXPECT_FALSE(renderer->idle_event_set());
    EXPECT_EQ(renderer->pending(), 0);
}

TEST(RenderMessageQueueTest, GrowingKeepsTheOrderWhereverTheHeadStands) {
    struct Case {
        uint32_t popped_first; // moves the head into the ring before it fills
        uint32_t messages;
        uint32_t capacity;
    };
    const Case cases[] = {
        {0, 1, 16}, {0, 16, 16}, {0, 17, 32}, {0, 33, 64},
        {5, 17, 32}, {9, 33, 64}, {15, 40, 64}, {12, 64, 64}, {3, 65, 128},
    };
    for (const Case& c : cases) {
        RenderMessageQueue queue;
        EXPECT_EQ(queue.capacity(), 0u);
        int next = 0;
        // Fill 16, take some off the front: the head stands mid-ring.
        for (uint32_t i = 0; i < c.popped_first + 1; ++i) {
            RenderMessage message;
            message.id = next++;
            message.request.more.resize(size_t(next % 3));
            queue.push(message);
        }
        RenderMessage out;
        for (uint32_t i = 0; i < c.popped_first; ++i) ASSERT_TRUE(queue.pop(out));
        const int first = int(c.popped_first);
        while (queue.count() < c.messages) {
            RenderMessage message;
            message.id = next++;
            message.request.more.resize(size_t(next % 3));
            queue.push(message);
        }
        EXPECT_EQ(queue.capacity(), c.capacity) << c.popped_first << "/" << c.messages;
        for (uint32_t i = 0; i < c.messages; ++i) {
            ASSERT_TRUE(queue.pop(out));
            ASSERT_EQ(out.id, first + int(i)) << c.popped_first << "/" << c.messages;
            ASSERT_EQ(out.request.more.size(), size_t((first + int(i) + 1) % 3));
        }
        EXPECT_FALSE(queue.pop(out));
    }
}

TEST_F(ThreadedPipeTest, TheRingGrowsAt16And32PendingMessages) {
    EXPECT_EQ(capacity(), 0u);
    close_gate();
    EXPECT_EQ(capacity(), 16u);
    const std::pair<int, uint32_t> steps[] = {{16, 16}, {17, 32}, {32, 32}, {33, 64}};
    int posted = 0;
    for (const auto& [pending, expected] : steps) {
        while (posted < pending) {
            RenderMessage message;
            message.id = RENDER_MESSAGE_SYNCHRONIZE;
            renderer->post(message);
            ++posted;
        }
        EXPECT_EQ(queued(), uint32_t(pending));
        EXPECT_EQ(capacity(), expected) << pending;
    }
    gate.open.set();
    renderer->flush_pipe(false, false);
    EXPECT_EQ(queued(), 0u);
}

struct FlushFromRenderThread {
    ThreadedRenderInterface* renderer;
    std::string error;
};

TEST_F(ThreadedPipeTest, AFlushFromTheRenderThreadRaisesWithoutDeadlock) {
    FlushFromRenderThread attempt{renderer.get(), ""};
    renderer->run_on_render_thread(
        [](void* self) {
            auto* attempt = static_cast<FlushFromRenderThread*>(self);
            try {
                attempt->renderer->flush_pipe(false, false);
            } catch (const kvl::ErrorWithCStack& error) {
                attempt->error = error.what();
            }
        },
        &attempt);
    renderer->flush_pipe(false, false);
    EXPECT_NE(attempt.error.find("Invalid flush_pipe call, cannot be called from the render thread"), std::string::npos)
        << attempt.error;
}

TEST_F(ThreadedPipeTest, TheRenderThreadHoldsTheRenderRoleAndIsNamed) {
    bool in_role = false;
    renderer->run_on_render_thread(
        [](void* flag) { *static_cast<bool*>(flag) = kvl::ThreadRegistry::in_thread(kvl::RENDER_THREAD); }, &in_role);
    renderer->flush_pipe(false, false);
    EXPECT_TRUE(in_role);
    EXPECT_EQ(kvl::ThreadManager::instance()->thread_name(renderer->render_thread()), "Renderer");
}

TEST_F(ThreadedPipeTest, AfterTheShutdownFlushPostsAreDroppedAndTheExitEventIsSet) {
    kvl::LogCapture capture;
    renderer->flush_pipe(false, true);
    EXPECT_TRUE(renderer->exit_event_set());
    EXPECT_TRUE(renderer->idle_event_set());
    EXPECT_TRUE(renderer->exit_requested());
    EXPECT_TRUE(capture.contains("INF", "[ThreadedRenderInterface] Callback exited"));
    bool ran = false;
    renderer->run_on_render_thread([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran);
    EXPECT_EQ(renderer->pending(), 0);
    EXPECT_EQ(queued(), 0u);
    renderer->flush_pipe(false, false);
    EXPECT_FALSE(ran);
    // A screenshot that could never be answered is refused at once.
    EXPECT_FALSE(renderer->request_screenshot([](void*, bool) { return true; }, nullptr, nullptr));
}

TEST_F(ThreadedPipeTest, RenderFrameWithNoRequestsPostsOnlyTheFrameMessage) {
    close_gate();
    renderer->render_frame();
    {
        platform::ScopedLock hold(renderer->queue_lock());
        ASSERT_EQ(renderer->queue().count(), 1u);
        EXPECT_EQ(renderer->queue().at(0).id, RENDER_MESSAGE_RENDER_FRAME);
    }
    gate.open.set();
    renderer->flush_pipe(false, false);
}

TEST_F(ThreadedPipeTest, AnUnknownMessageIsLoggedAndTheNextOneRuns) {
    kvl::LogCapture capture;
    for (int id : {0, 26, -3}) {
        RenderMessage message;
        message.id = id;
        renderer->post(message);
    }
    bool ran = false;
    renderer->run_on_render_thread([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran);
    renderer->flush_pipe(false, false);
    EXPECT_TRUE(ran);
    for (const char* line : {"Unknown message: 0", "Unknown message: 26", "Unknown message: -3"})
        EXPECT_TRUE(capture.contains("ERR", std::string("[ThreadedRenderInterface::process_input] ") + line)) << line;
}

kvl::Variant environment_setting(ThreadedRenderInterface& renderer, const char* name) {
    const kvl::VariantMap& applied = *renderer.environment().render_settings;
    const auto found = applied.find(kvl::idstring(name));
    return found == applied.end() ? kvl::Variant() : found->second;
}

TEST_F(ThreadedPipeTest, WithTheRenderThreadIdleTheSettingsApplyWithoutAMessage) {
    renderer->settings()[kvl::idstring("bloom")] = kvl::Variant(false);
    renderer->settings()[kvl::idstring("shadow_quality")] = kvl::Variant("low");
    renderer->flush_pipe(false, false);
    renderer->apply_render_settings();
    // Nothing woke the render thread: it never left its first wait.
    EXPECT_FALSE(renderer->wake_event_set());
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(environment_setting(*renderer, "bloom"), kvl::Variant(false));
    EXPECT_EQ(environment_setting(*renderer, "shadow_quality"), kvl::Variant("low"));
    // A change after the apply waits for the next one.
    renderer->settings()[kvl::idstring("bloom")] = kvl::Variant(true);
    EXPECT_EQ(environment_setting(*renderer, "bloom"), kvl::Variant(false));
    renderer->apply_render_settings();
    EXPECT_EQ(environment_setting(*renderer, "bloom"), kvl::Variant(true));
}

struct SettingSeen {
    ThreadedRenderInterface* renderer;
    kvl::Variant value;
};

TEST_F(ThreadedPipeTest, BehindPendingMessagesTheSettingsApplyInOrderOnTheRenderThreadAndTheCallWaits) {
    renderer->settings()[kvl::idstring("quality")] = kvl::Variant(int32_t(1));
    renderer->apply_render_settings();
    close_gate();
    SettingSeen before{renderer.get(), {}};
    renderer->run_on_render_thread(
        [](void* seen) {
            auto* record = static_cast<SettingSeen*>(seen);
            record->value = environment_setting(*record->renderer, "quality");
        },
        &before);
    renderer->settings()[kvl::idstring("quality")] = kvl::Variant(int32_t(2));
    // This thread stands for the main thread while it waits in the apply.
    std::atomic<bool> returned{false};
    std::thread main_side([&] {
        renderer->apply_render_settings();
        returned = true;
    });
    while (queued() < 2) std::this_thread::yield();
    {
        platform::ScopedLock hold(renderer->queue_lock());
        EXPECT_EQ(renderer->queue().at(1).id, RENDER_MESSAGE_APPLY_SETTINGS);
    }
    EXPECT_FALSE(returned);
    gate.open.set();
    main_side.join();
    EXPECT_EQ(renderer->pending(), 0);
    EXPECT_EQ(before.value, kvl::Variant(int32_t(1)));
    EXPECT_EQ(environment_setting(*renderer, "quality"), kvl::Variant(int32_t(2)));
}

// The started application with the render thread, on a device that records
// the threads its operations run on.
class ThreadRecordingDevice : public kvl_test::RecordingRenderDevice {
public:
    ThreadRecordingDevice() : made_on(kvl::ThreadManager::get_cur_id()) {}
    ~ThreadRecordingDevice() override {
        if (destroyed_on) *destroyed_on = kvl::ThreadManager::get_cur_id();
    }
    void close() override {
        closed_on = kvl::ThreadManager::get_cur_id();
        RecordingRenderDevice::close();
    }
    kvl::ThreadId made_on;
    kvl::ThreadId closed_on = kvl::INVALID_THREAD_ID;
    kvl::ThreadId* destroyed_on = nullptr;
};

class ThreadedApplicationTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            env.set(name, static_cast<const char*>(nullptr));
        RenderInterface::set_device_maker([this] {
            auto made = std::make_unique<ThreadRecordingDevice>();
            made->destroyed_on = &destroyed_on;
            device = made.get();
            return std::unique_ptr<kvl::RenderDevice>(std::move(made));
        });
        threaded_renderer = true;
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        RenderInterface::set_device_maker(nullptr);
    }
    ThreadedRenderInterface& renderer() { return kvl_test::threaded_renderer(*application); }
    size_t count_calls(const std::string& name) const {
        return size_t(std::count(device->calls.begin(), device->calls.end(), name));
    }

    ThreadRecordingDevice* device = nullptr;
    kvl::ThreadId destroyed_on = kvl::INVALID_THREAD_ID;
};

TEST_F(ThreadedApplicationTest, TheDeviceOpensClosesAndGoesOnTheRenderThread) {
    kvl::LogCapture capture;
    start_idle_game();
    ASSERT_NE(device, nullptr);
    const kvl::ThreadId render_thread = renderer().render_thread();
    EXPECT_NE(render_thread, kvl::ThreadManager::get_cur_id());
    EXPECT_TRUE(capture.contains("INF", "[ThreadManager] Creating thread kvlRenderer"));
    EXPECT_EQ(device->made_on, render_thread);
    // Main-thread resource calls reach the render thread through the proxy.
    EXPECT_EQ(kvl::RenderDeviceResourceInterface::instance()->_device, &renderer().resource_io());
    renderer().flush_pipe(true, true);
    EXPECT_EQ(destroyed_on, render_thread);
    EXPECT_EQ(renderer().device(), nullptr);
    application.reset();
    EXPECT_EQ(destroyed_on, render_thread);
}

TEST_F(ThreadedApplicationTest, TwoScreenshotsReachTheDeviceNewestFirst) {
    start_idle_game();
    RenderThreadGate gate;
    renderer().run_on_render_thread(&RenderThreadGate::hold, &gate);
    gate.entered.wait();
    struct Answers {
        std::vector<int> order;
    } answers;
    int first = 1, second = 2;
    static Answers* current = nullptr;
    current = &answers;
    auto callback = [](void* user_data, bool) {
        current->order.push_back(*static_cast<int*>(user_data));
        return true;
    };
    EXPECT_TRUE(renderer().request_screenshot(callback, nullptr, &first));
    EXPECT_TRUE(renderer().request_screenshot(callback, nullptr, &second));
    gate.open.set();
    renderer().flush_pipe(false, false);
    EXPECT_EQ(answers.order, (std::vector<int>{2, 1}));
    EXPECT_EQ(count_calls("request_screenshot"), 2u);
    current = nullptr;
}

TEST_F(ThreadedApplicationTest, PreloadMarksPostOnceAndAnUnmarkedReleaseWarnsAndStillPosts) {
    start_idle_game();
    kvl::LogCapture capture;
    {
        kvl::SimpleTexture texture;
        renderer().preload_texture(&texture);
        renderer().preload_texture(&texture);
        renderer().flush_pipe(false, false);
        EXPECT_EQ(count_calls("update_texture"), 1u);
        renderer().release_texture(&texture);
        EXPECT_EQ(count_calls("forget_texture"), 1u);
        EXPECT_FALSE(capture.contains("WRN", "Releasing texture that hasn't been preloaded."));
        // Released once already: the mark is gone.
        renderer().release_texture(&texture);
        EXPECT_TRUE(capture.contains("WRN", "Releasing texture that hasn't been preloaded."));
        EXPECT_EQ(count_calls("forget_texture"), 2u);
        // A preload after the release posts again.
        kvl::RenderDeviceResourceInterface::instance()->update_texture(&texture);
        renderer().flush_pipe(false, false);
        EXPECT_EQ(count_calls("update_texture"), 2u);
    }
}

TEST_F(ThreadedApplicationTest, TheFramesRequestsWaitOnTheMainThreadUntilRenderFrameHandsThemOver) {
    start_idle_game();
    ASSERT_EQ(run("vp = Application:create_scene_viewport(0, 0, 1, 1) return vp ~= nil"), "true");
    renderer().flush_pipe(false, false);
    const size_t presents = count_calls("present");
    ASSERT_EQ(run("Application:render('World', vp) Application:render('World', vp) return 1"), "1");
    EXPECT_EQ(renderer().pending_requests().size(), 2u);
    EXPECT_TRUE(renderer().render_list().empty());
    renderer().render_frame();
    EXPECT_TRUE(renderer().pending_requests().empty());
    renderer().flush_pipe(true, false);
    EXPECT_EQ(count_calls("present"), presents + 1);
    EXPECT_TRUE(renderer().render_list().empty());

    // A viewport destroyed before the hand-over takes its requests with it.
    ASSERT_EQ(run("Application:render('World', vp) Application:destroy_viewport(vp) return 1"), "1");
    EXPECT_TRUE(renderer().pending_requests().empty());
    renderer().render_frame();
    renderer().flush_pipe(false, false);
    EXPECT_EQ(count_calls("present"), presents + 2);
}


// Unloading a scene or deleting one of its cameras or lights frees what the
// render thread may still be drawing: each waits until the render thread has
// run all it was given before. The render thread is held until the main
// thread waits for it.
struct SceneFreeCase {
    const char* name;
    const char* lua;
};

void PrintTo(const SceneFreeCase& c, std::ostream* out) { *out << c.name; }

class ThreadedSceneFreeTest : public ThreadedApplicationTest, public ::testing::WithParamInterface<SceneFreeCase> {};

TEST_P(ThreadedSceneFreeTest, WaitsForTheRenderThreadBeforeFreeing) {
    write_game_context(R"(<scenes><world layer_setup="world"/><scene name="Stage" type="scene" layer_setup="world"/></scenes>)");
    write_project_database();
    write_program("main", "function init() end function update() end function render() end");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");
    ASSERT_EQ(run("cam = Stage:create_camera() sun = Stage:create_light('omni') return 1"), "1");
    ThreadedRenderInterface& pipe = renderer();
    pipe.flush_pipe(false, false);
    ASSERT_TRUE(pipe.idle_event_set());

    RenderThreadGate gate;
    std::atomic<bool> finished{false};
    pipe.run_on_render_thread(&RenderThreadGate::hold, &gate);
    pipe.run_on_render_thread([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &finished);
    gate.entered.wait();
    // The flush clears the idle event before it waits: then the gate opens.
    std::atomic<bool> stop{false};
    std::thread opener([&] {
        while (pipe.idle_event_set() && !stop) std::this_thread::yield();
        gate.open.set();
    });
    const std::string result = run(std::string(GetParam().lua) + " return 1");
    const bool waited = finished;
    stop = true;
    gate.open.set();
    opener.join();
    EXPECT_EQ(result, "1");
    EXPECT_TRUE(waited);
}

INSTANTIATE_TEST_SUITE_P(Scene, ThreadedSceneFreeTest,
                         ::testing::Values(SceneFreeCase{"Unload", "Stage:unload()"},
                                           SceneFreeCase{"Load", "Stage:load('data/scenes/none.xml')"},
                                           SceneFreeCase{"DeleteCamera", "Stage:delete_camera(cam)"},
                                           SceneFreeCase{"DeleteLight", "Stage:delete_light(sun)"}),
                         [](const ::testing::TestParamInfo<SceneFreeCase>& info) { return info.param.name; });

} // namespace
