#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/crash/crash_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

namespace cc = kvl::crash_callbacks;

void info_a(std::ostream&) {}
void info_b(std::ostream&) {}
void info_c(std::ostream&) {}
void plain_a() {}
void plain_b() {}
void on_log(const char*) {}

// The registry is process-wide: look only at this test's own functions.
template <class List>
std::vector<typename List::Function> ours(List list, std::vector<typename List::Function> mine) {
    std::vector<typename List::Function> result;
    for (auto f : cc::callbacks(list))
        if (std::find(mine.begin(), mine.end(), f) != mine.end())
            result.push_back(f);
    return result;
}

TEST(CrashCallbacks, KeepOrderRefuseDuplicatesAndIgnoreUnknownRemovals) {
    const std::vector<cc::InformationList::Function> mine = {&info_a, &info_b, &info_c};
    kvl::register_global(&info_a, cc::information);
    kvl::register_global(&info_b, cc::information);
    kvl::register_global(&info_a, cc::information);
    EXPECT_EQ(ours(cc::information, mine), (std::vector<cc::InformationList::Function>{&info_a, &info_b}));

    kvl::unregister_global(&info_c, cc::information);
    EXPECT_EQ(ours(cc::information, mine), (std::vector<cc::InformationList::Function>{&info_a, &info_b}));

    kvl::unregister_global(&info_a, cc::information);
    kvl::register_global(&info_a, cc::information);
    EXPECT_EQ(ours(cc::information, mine), (std::vector<cc::InformationList::Function>{&info_b, &info_a}));

    kvl::unregister_global(&info_a, cc::information);
    kvl::unregister_global(&info_b, cc::information);
    EXPECT_TRUE(ours(cc::information, mine).empty());
}

TEST(CrashCallbacks, ListsOfTheSameSignatureAreSeparate) {
    const std::vector<cc::LockList::Function> mine = {&plain_a, &plain_b};
    kvl::register_global(&plain_a, cc::lock);
    kvl::register_global(&plain_a, cc::termination);
    kvl::register_global(&plain_b, cc::termination);
    kvl::unregister_global(&plain_a, cc::lock);
    EXPECT_TRUE(ours(cc::lock, mine).empty());
    EXPECT_EQ(ours(cc::termination, mine), (std::vector<cc::TerminationList::Function>{&plain_a, &plain_b}));
    kvl::unregister_global(&plain_a, cc::termination);
    kvl::unregister_global(&plain_b, cc::termination);
}

// Freezing holds the registry lock for good, so it runs in a child process.
TEST(CrashCallbacksDeathTest, FrozenRegistryIgnoresRegistrationsAndRemovals) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kvl::register_global(&on_log, cc::log);
            cc::freeze();
            kvl::register_global(&plain_a, cc::lock);
            kvl::unregister_global(&on_log, cc::log);
            const bool ok = cc::is_frozen() && ours(cc::log, {&on_log}).size() == 1 &&
                            ours(cc::lock, {&plain_a}).empty();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

template <int N>
void numbered(uint32_t, std::ostream&) {}

template <int... N>
std::vector<cc::ThreadInformationList::Function> numbered_functions(std::integer_sequence<int, N...>) {
    return {&numbered<N>...};
}

TEST(CrashCallbacks, ConcurrentRegistrationsStayConsistent) {
    const auto functions = numbered_functions(std::make_integer_sequence<int, 6>());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < functions.size(); ++t) {
        threads.emplace_back([f = functions[t], t] {
            for (int i = 0; i < 500; ++i) {
                kvl::register_global(f, cc::thread_information);
                kvl::register_global(f, cc::thread_information);
                kvl::set_system_information("TestThread" + std::to_string(t), std::to_string(i));
                kvl::unregister_global(f, cc::thread_information);
            }
            kvl::register_global(f, cc::thread_information);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ours(cc::thread_information, functions).size(), functions.size());
    for (auto f : functions)
        kvl::unregister_global(f, cc::thread_information);
    EXPECT_NE(kvl::CrashHandler::system_information_text().find("\tTestThread0 : 499\n"), std::string::npos);
}

TEST(SystemInformation, OneLinePerKeyInKeyOrderAndEmptyValueGivesKeyAlone) {
    kvl::set_system_information("TestKeyC", "1");
    kvl::set_system_information("TestKeyA", "x");
    kvl::set_system_information("TestKeyB", "");
    kvl::set_system_information("TestKeyA", "DX9 threaded");
    const std::string text = kvl::CrashHandler::system_information_text();
    EXPECT_NE(text.find("\tTestKeyA : DX9 threaded\n\tTestKeyB\n\tTestKeyC : 1\n"), std::string::npos) << text;
}

} // namespace
