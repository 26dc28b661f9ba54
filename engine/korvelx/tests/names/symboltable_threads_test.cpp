#include "korvelx/collections/symboltable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using kvl::idstring;

// Eight threads intern overlapping name sets through the process-wide table
// while it grows; every text must map to one pointer, and pointers taken
// before a growth must still read their text afterwards.
TEST(SymbolTableThreads, EveryTextMapsToOnePointerAcrossGrowth) {
    constexpr int kThreads = 8;
    constexpr int kNames = 100000;
    std::vector<std::vector<idstring>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            std::vector<idstring>& mine = results[t];
            mine.reserve(kNames);
            for (int i = 0; i < kNames; ++i) {
                // Half the names are shared by all threads, half are the thread's own.
                const std::string text = (i % 2 == 0) ? "stress_shared_" + std::to_string(i)
                                                      : "stress_t" + std::to_string(t) + "_" + std::to_string(i);
                mine.push_back(idstring::from_string(text));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kNames; ++i) {
            const idstring name = results[t][i];
            const std::string text = (i % 2 == 0) ? "stress_shared_" + std::to_string(i)
                                                  : "stress_t" + std::to_string(t) + "_" + std::to_string(i);
            ASSERT_EQ(name.to_string(), text);
            if (i % 2 == 0) {
                ASSERT_EQ(name, results[0][i]) << text;
            }
            ASSERT_EQ(idstring::from_string(text), name) << text;
        }
    }
}

} // namespace
