#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/console/debug_outputs.h"
#include "korvelx/utility/threads/thread_registry.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvl_test::failure_of;

// Records every freeze call; an optional action runs inside it.
class RecordingRenderState : public kvl::RenderStateObject {
public:
    void freeze(uint32_t flags) override {
        calls.push_back(flags);
        if (action)
            action();
    }
    std::vector<uint32_t> calls;
    std::function<void()> action;
};

// The object's queue index as stored, to corrupt it: it follows the table
// pointer and the two flags.
int32_t& stored_queue_index(kvl::RenderStateObject& object) {
    auto* index = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&object) + sizeof(void*) + 4);
    EXPECT_EQ(*index, object.queue_index());
    return *index;
}

// Runs the work on a real second thread registered as the loading thread.
void on_loading_thread(const std::function<void()>& work) {
    std::thread thread([&] {
        kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
        work();
        kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
    });
    thread.join();
}

TEST(RenderStateFreezer, InactiveNeitherQueuesNorFreezes) {
    kvl::RenderStateFreezer freezer(false);
    RecordingRenderState object;
    freezer.schedule(&object, 1);
    freezer.add_to_static_queue(&object, 1);
    object.set_immediate(true);
    freezer.schedule(&object, 1);
    freezer.freeze(true);
    EXPECT_TRUE(object.calls.empty());
    EXPECT_TRUE(freezer.dynamic_queue().empty());
    EXPECT_TRUE(freezer.static_queue().empty());
    EXPECT_FALSE(kvl::RenderStateObject::threaded_rendering());
}

TEST(RenderStateFreezer, ChangesGatherIntoOneFreezePerObject) {
    kvl::RenderStateFreezer freezer(true);
    EXPECT_TRUE(kvl::RenderStateObject::threaded_rendering());
    RecordingRenderState first, second;
    first.schedule_render_state(1);
    second.schedule_render_state(4);
    first.schedule_render_state(2);
    first.schedule_render_state(4);
    EXPECT_EQ(freezer.dynamic_queue().size(), 2u);
    EXPECT_EQ(first.queue_index(), 0);
    EXPECT_TRUE(first.calls.empty());
    freezer.freeze(false);
    EXPECT_EQ(first.calls, std::vector<uint32_t>{7});
    EXPECT_EQ(second.calls, std::vector<uint32_t>{4});
    EXPECT_EQ(first.queue_index(), -1);
    EXPECT_TRUE(freezer.dynamic_queue().empty());
    // Scheduled again at once after the pass.
    first.schedule_render_state(2);
    EXPECT_EQ(first.queue_index(), 0);
}

TEST(RenderStateFreezer, ImmediateObjectsAndScopesFreezeAtOnce) {
    kvl::RenderStateFreezer freezer(true);
    RecordingRenderState object, other;
    object.schedule_render_state(1);
    // Switching to immediate withdraws the queued change.
    object.set_immediate(true);
    EXPECT_EQ(object.queue_index(), -1);
    EXPECT_FALSE(freezer.dynamic_queue()[0].valid);
    object.schedule_render_state(5);
    EXPECT_EQ(object.calls, std::vector<uint32_t>{5});
    freezer.add_to_static_queue(&object, 2);
    EXPECT_TRUE(freezer.static_queue().empty());
    {
        kvl::ImmediateFreezeScope scope;
        EXPECT_TRUE(freezer.immediate());
        other.schedule_render_state(2);
        EXPECT_EQ(other.calls, std::vector<uint32_t>{2});
    }
    EXPECT_FALSE(freezer.immediate());
    other.schedule_render_state(4);
    EXPECT_EQ(other.calls.size(), 1u);
    freezer.freeze(false);
    EXPECT_EQ(other.calls, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(object.calls, std::vector<uint32_t>{5});
}

TEST(RenderStateFreezer, DestroyedObjectIsSkippedAndTheQueueEmpties) {
    kvl::RenderStateFreezer freezer(true);
    RecordingRenderState kept;
    {
        RecordingRenderState gone;
        gone.schedule_render_state(1);
        freezer.add_to_static_queue(&gone, 2);
    }
    kept.schedule_render_state(1);
    freezer.freeze(true);
    EXPECT_EQ(kept.calls, std::vector<uint32_t>{1});
    EXPECT_TRUE(freezer.dynamic_queue().empty());
}

TEST(RenderStateFreezer, StaticObjectsFreezeOnlyWithStatic) {
    kvl::RenderStateFreezer freezer(true);
    RecordingRenderState object;
    freezer.add_to_static_queue(&object, 1);
    freezer.add_to_static_queue(&object, 4);
    EXPECT_EQ(freezer.static_queue().size(), 1u);
    freezer.freeze(false);
    EXPECT_TRUE(object.calls.empty());
    freezer.freeze(true);
    freezer.freeze(true);
    EXPECT_EQ(object.calls, (std::vector<uint32_t>{5, 5}));
    // A withdrawn object may come back: its old entry does not stand in the way.
    object.set_immediate(true);
    object.set_immediate(false);
    freezer.add_to_static_queue(&object, 2);
    freezer.freeze(true);
    EXPECT_EQ(object.calls.back(), 2u);
}

TEST(RenderStateFreezer, LoadingThreadHasItsOwnQueue) {
    kvl::RenderStateFreezer freezer(true);
    RecordingRenderState loaded, main_object;
    freezer.set_immediate(true);
    on_loading_thread([&] {
        // The loading thread ignores immediate mode.
        loaded.schedule_render_state(1);
        loaded.schedule_render_state(2);
    });
    freezer.set_immediate(false);
    main_object.schedule_render_state(4);
    freezer.freeze(true);
    EXPECT_TRUE(loaded.calls.empty());
    EXPECT_EQ(main_object.calls, std::vector<uint32_t>{4});
    EXPECT_EQ(freezer.loading_thread_dynamic_queue().size(), 1u);
    // The main thread cannot touch an entry of the loading thread's queue.
    EXPECT_NE(failure_of([&] { loaded.schedule_render_state(4); }).find("rso == _dynamic_queue[index].rso"),
              std::string::npos);
    on_loading_thread([&] { freezer.freeze_loading_thread(); });
    EXPECT_EQ(loaded.calls, std::vector<uint32_t>{3});
    EXPECT_TRUE(freezer.loading_thread_dynamic_queue().empty());
}

TEST(RenderStateFreezer, BrokenIndexFailsTheConsistencyCheck) {
    struct Case {
        const char* what;
        std::function<void(kvl::RenderStateFreezer&, RecordingRenderState&, RecordingRenderState&)> act;
        const char* assertion;
    };
    const Case cases[] = {
        {"schedule with another object's index",
         [](auto& freezer, auto& a, auto& b) {
             a.schedule_render_state(1);
             b.schedule_render_state(1);
             freezer.remove(&b);
             // b now claims a's entry.
             stored_queue_index(b) = 0;
             b.schedule_render_state(1);
         },
         "rso == _dynamic_queue[index].rso"},
        {"schedule with an index past the end",
         [](auto&, auto& a, auto&) {
             a.schedule_render_state(1);
             stored_queue_index(a) = 9;
             a.schedule_render_state(1);
         },
         "rso == _dynamic_queue[index].rso"},
        {"freeze with a moved index",
         [](auto& freezer, auto& a, auto& b) {
             a.schedule_render_state(1);
             b.schedule_render_state(1);
             stored_queue_index(a) = 1;
             freezer.freeze(false);
         },
         "i == e.rso->_queue_index"},
    };
    for (const Case& c : cases) {
        kvl::RenderStateFreezer freezer(true);
        RecordingRenderState a, b;
        const std::string failure = failure_of([&] { c.act(freezer, a, b); });
        EXPECT_NE(failure.find("Internal consistency error"), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find(c.assertion), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find("threaded_renderer"), std::string::npos) << c.what << ": " << failure;
        // Unqueued, so that their destructors find nothing to withdraw.
        stored_queue_index(a) = -1;
        stored_queue_index(b) = -1;
    }
}

TEST(RenderStateFreezer, ObjectsScheduledDuringThePassFreezeInIt) {
    kvl::RenderStateFreezer freezer(true);
    std::vector<std::unique_ptr<RecordingRenderState>> later;
    RecordingRenderState first;
    // Enough new objects to move the queue's storage while the pass runs.
    first.action = [&] {
        for (int i = 0; i < 64; ++i) {
            later.push_back(std::make_unique<RecordingRenderState>());
            later.back()->schedule_render_state(2);
        }
    };
    first.schedule_render_state(1);
    freezer.freeze(false);
    for (const auto& object : later)
        EXPECT_EQ(object->calls, std::vector<uint32_t>{2});
    EXPECT_TRUE(freezer.dynamic_queue().empty());
    EXPECT_EQ(first.queue_index(), -1);
}

TEST(RenderStateFreezer, SchedulingItselfWhileFrozenWaitsForTheNextPass) {
    kvl::RenderStateFreezer freezer(true);
    RecordingRenderState echo, other;
    // Every freeze asks for another: once per pass, never endless, never lost.
    echo.action = [&] { echo.schedule_render_state(4); };
    echo.schedule_render_state(1);
    other.schedule_render_state(2);
    freezer.freeze(false);
    EXPECT_EQ(echo.calls, std::vector<uint32_t>{1});
    ASSERT_EQ(freezer.dynamic_queue().size(), 1u);
    EXPECT_EQ(echo.queue_index(), 0);
    echo.schedule_render_state(2);
    freezer.freeze(false);
    EXPECT_EQ(echo.calls, (std::vector<uint32_t>{1, 6}));
    echo.action = nullptr;
    freezer.freeze(false);
    EXPECT_EQ(echo.calls, (std::vector<uint32_t>{1, 6, 4}));
    EXPECT_TRUE(freezer.dynamic_queue().empty());

    // Scheduling itself and then being destroyed by the same freeze.
    auto* doomed = new RecordingRenderState;
    doomed->action = [&] {
        doomed->schedule_render_state(1);
        delete doomed;
    };
    doomed->schedule_render_state(1);
    freezer.freeze(false);
    freezer.freeze(false);
    EXPECT_TRUE(freezer.dynamic_queue().empty());
    EXPECT_EQ(other.calls, std::vector<uint32_t>{2});
}

TEST(RenderStateFreezer, ObjectDestroyedByItsOwnFreezeIsLeftAlone) {
    kvl::RenderStateFreezer freezer(true);
    auto* doomed = new RecordingRenderState;
    RecordingRenderState after;
    doomed->action = [&] { delete doomed; };
    doomed->schedule_render_state(1);
    after.schedule_render_state(2);
    freezer.freeze(false);
    EXPECT_EQ(after.calls, std::vector<uint32_t>{2});
    EXPECT_TRUE(freezer.dynamic_queue().empty());

    auto* static_doomed = new RecordingRenderState;
    static_doomed->action = [&] { delete static_doomed; };
    freezer.add_to_static_queue(static_doomed, 1);
    freezer.freeze(true);
    freezer.freeze(true);
}

TEST(RenderStateFreezer, DebugOutputCountsTheQueues) {
    kvl::DebugOutputs outputs;
    kvl::RenderStateFreezer freezer(true);
    freezer.set_debug_outputs(&outputs);
    RecordingRenderState a, b, s;
    freezer.add_to_static_queue(&s, 1);
    a.schedule_render_state(1);
    // Hidden: created, nothing written.
    freezer.freeze(true);
    outputs.collect();
    EXPECT_EQ(outputs.displayed_text("render_state_freezer"), "");
    outputs.set_shown("render_state_freezer", true);
    a.schedule_render_state(1);
    b.schedule_render_state(1);
    freezer.freeze(true);
    outputs.collect();
    EXPECT_EQ(outputs.displayed_text("render_state_freezer"), "static: 1\ndynamic total: 2\n");
}

TEST(RenderStateFreezer, BothQueuesFromTwoThreads) {
    kvl::RenderStateFreezer freezer(true);
    std::vector<RecordingRenderState> loaded(200), main_objects(200);
    std::thread loading([&] {
        kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
        for (int round = 0; round < 20; ++round) {
            for (auto& object : loaded)
                object.schedule_render_state(1);
            freezer.freeze_loading_thread();
        }
        kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
    });
    for (int round = 0; round < 20; ++round) {
        for (auto& object : main_objects)
            object.schedule_render_state(2);
        freezer.freeze(true);
    }
    loading.join();
    for (const auto& object : loaded)
        EXPECT_EQ(object.calls.size(), 20u);
    for (const auto& object : main_objects)
        EXPECT_EQ(object.calls.size(), 20u);
}

} // namespace
