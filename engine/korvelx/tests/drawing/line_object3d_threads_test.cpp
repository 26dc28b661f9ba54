#include "korvelx/drawing/line_object3d.h"
#include "korvelx/render/render_state_freezer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// Four threads add numbered lines while the main thread keeps freezing: in
// the render list each thread's lines form one block in the order they were
// added (run under the tsan preset as well).
TEST(LineObjectThreads, FourThreadsKeepEachThreadsOrder) {
    constexpr uint32_t THREADS = 4;
    constexpr uint32_t LINES = 5000;
    kvl::RenderStateFreezer freezer(true);
    kvl::LineObject3D lines;
    std::atomic<uint32_t> finished{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < LINES; ++i)
                lines.add_line({float(i), 0, 0}, {float(i), 1, 0}, (t << 16) | i);
            ++finished;
        });
    while (finished.load() < THREADS)
        freezer.freeze(true);
    for (std::thread& thread : threads)
        thread.join();
    freezer.freeze(true);

    const std::vector<kvl::LineVertex>& drawn = lines.render_list();
    ASSERT_EQ(drawn.size(), size_t(2 * THREADS * LINES));
    std::map<uint32_t, uint32_t> next; // thread -> next line number
    uint32_t previous_thread = 0xFFFFFFFFu;
    for (size_t v = 0; v < drawn.size(); v += 2) {
        ASSERT_EQ(drawn[v].color, drawn[v + 1].color);
        const uint32_t thread = drawn[v].color >> 16, number = drawn[v].color & 0xFFFF;
        if (thread != previous_thread) {
            ASSERT_EQ(next.count(thread), 0u) << "thread " << thread << " has two blocks";
            previous_thread = thread;
        }
        ASSERT_EQ(number, next[thread]++) << "thread " << thread;
    }
    EXPECT_EQ(next.size(), size_t(THREADS));
}

} // namespace
