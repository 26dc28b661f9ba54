#include "korvelx/utility/profiler/profiler.h"
#include "platform/threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kvl::Profiler;
using kvl::ProfilerEvent;

// More threads than any fixed reservation: each records its own frames while others
// register and the main thread asks for reports and counters.
TEST(ProfilerThreads, TwentyOneThreadsRecordWithoutCorruption) {
    std::unique_ptr<Profiler> profiler(new Profiler());
    constexpr int kThreads = 21;
    constexpr int kFrames = 30;
    std::atomic<int> failures{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            profiler->next_frame(true);
            const uint32_t self = platform::current_thread_id();
            const kvl::idstring name(("thread" + std::to_string(t)).c_str());
            for (int frame = 0; frame < kFrames; ++frame) {
                const int calls = 5 + (frame + t) % 7;
                const int32_t outer = profiler->start("frame", "");
                for (int i = 0; i < calls; ++i)
                    profiler->stop(profiler->start(name, ""));
                profiler->stop(outer);
                // Only this thread touches its own events.
                const auto& events = profiler->thread_context(self).events;
                bool ok = events.size() == static_cast<size_t>(2 * calls + 2);
                for (size_t i = 0; ok && i < events.size(); ++i) {
                    const ProfilerEvent& e = events[i];
                    ok = e.thread == self &&
                         (e.kind == kvl::PROFILER_START
                              ? (i == 0 ? std::string(e.name) == "frame" : e.name == name.c_str())
                              : e.link >= 0 && events[static_cast<size_t>(e.link)].kind == kvl::PROFILER_START);
                }
                if (!ok)
                    ++failures;
                profiler->next_frame(true);
            }
            ++done;
        });
    }
    while (done.load() < kThreads) {
        profiler->counter_calls("thread3");
        profiler->profiler_report(static_cast<int32_t>(profiler->context_count()) - 1);
        profiler->next_frame(true);
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(profiler->context_count(), static_cast<size_t>(kThreads + 1));
}

} // namespace
