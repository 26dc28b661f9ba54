#include "config_node_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each thread parses its own document, large enough to pass the release
// rule now and then, so the threads' buffers grow and shrink while others parse.
std::string document_for(int thread, int round) {
    std::string text = "<t" + std::to_string(thread) + " round=\"" + std::to_string(round) + "\">";
    const int count = 90 + (round % 3) * 10;
    for (int i = 0; i < count; ++i)
        text += "<e" + std::to_string(i % 50) + " k" + std::to_string(thread) + "=\"" + std::to_string(i) + "\"/>";
    return text + "</t" + std::to_string(thread) + ">";
}

TEST(ConfigXmlReaderThreads, ParsesOnSeveralThreadsAtOnce) {
    constexpr int threads = 6;
    constexpr int rounds = 60;
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    // Nodes register their script class on first use; do that here, not on
    // whichever worker comes first.
    const kvl::Node first;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &wrong, &go] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round) {
                const std::string text = document_for(t, round);
                const kvl::Node node = kvl_test::parse(text);
                const int count = 90 + (round % 3) * 10;
                bool right = node.name() == kvl::idstring(("t" + std::to_string(t)).c_str()) &&
                             node.parameter(kvl::idstring("round")) == std::to_string(round) &&
                             node.num_children() == count;
                for (int i = 0; right && i < count; ++i) {
                    const kvl::Node& child = node.child(i);
                    right = child.name() == kvl::idstring(("e" + std::to_string(i % 50)).c_str()) &&
                            child.num_parameters() == 1 &&
                            child.parameter_at(0).first == kvl::idstring(("k" + std::to_string(t)).c_str()) &&
                            child.parameter_at(0).second == std::to_string(i);
                }
                if (!right)
                    ++wrong;
            }
        });
    }
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
