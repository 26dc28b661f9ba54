#include "korvelx/utility/crash/crash_handler.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/crash/debugger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KVL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVL_TEST_ASAN 1
#endif
#endif

// AddressSanitizer takes the fatal signals for itself.
#ifdef KVL_TEST_ASAN
#define SKIP_SIGNAL_TESTS_UNDER_ASAN() GTEST_SKIP() << "AddressSanitizer intercepts fatal signals"
#else
#define SKIP_SIGNAL_TESTS_UNDER_ASAN() (void)0
#endif

namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

void write_to_stderr(const std::string& text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

// The death tests read what the child writes to stderr: its log lines and
// what its log callbacks receive.
void channel_to_stderr(const std::string& channel, const std::string& line) {
    write_to_stderr(channel + ": " + line + (line.ends_with('\n') ? "" : "\n"));
}
void log_callback_to_stderr(const char* text) { write_to_stderr(std::string("log callback: ") + text + "\n"); }

void report_to_stderr() {
    kvl::set_console_line_sink(&channel_to_stderr);
    kvl::register_global(&log_callback_to_stderr, kvl::crash_callbacks::log);
}

__attribute__((noinline)) void write_through_null() {
    volatile int* volatile target = nullptr;
    *target = 3;
}

volatile int g_depth_limit = INT_MAX;

__attribute__((noinline)) int recurse_without_end(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depth_limit)
        return frame[0];
    return recurse_without_end(depth + 1) + frame[0];
}

volatile int g_zero = 0;
__attribute__((noinline)) void divide_by_zero() {
    volatile int result = 7 / g_zero;
    (void)result;
}
__attribute__((noinline)) void illegal_instruction() { __builtin_trap(); }
__attribute__((noinline)) void breakpoint() { asm volatile("int3"); }

class CrashHandlerDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

uint32_t throw_out_of_memory(void*) { throw kvl::OOMException(4096); }

uint32_t overflow_stack(void*) { return static_cast<uint32_t>(recurse_without_end(0)); }

// Runs the function on a thread of a live thread manager, whose crash ends
// the process while this thread waits.
void run_on_engine_thread(kvl::ThreadFunction function) {
    kvl::ThreadManager manager("kvlMain");
    manager.create_thread("kvlCrasher", function, nullptr, kvl::THREAD_PRIORITY_NORMAL, 0);
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

TEST_F(CrashHandlerDeathTest, UncaughtOutOfMemoryOnThreadIsReportedWithoutCallStack) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            run_on_engine_thread(&throw_out_of_memory);
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("ERR: [CrashHandler] An exception has occured: C++ exception (0xe06d7363)\n"),
              HasSubstr("ERR: [CrashHandler] Exception information: Out of main memory\n"),
              HasSubstr("ERR: [CrashHandler] Requested bytes: 4096\n"), HasSubstr("log callback: Out of memory\n"),
              Not(HasSubstr("Callstack:"))));
}

TEST_F(CrashHandlerDeathTest, RequestAboveTwoGigabytesIsNotNegative) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            std::thread([] { throw kvl::OOMException(3000000000u); }).join();
        },
        testing::ExitedWithCode(255), HasSubstr("ERR: [CrashHandler] Requested bytes: 3000000000\n"));
}

// Requests of 4 GiB and more keep every bit of their size through the report.
class LargeRequestDeathTest : public CrashHandlerDeathTest, public testing::WithParamInterface<uint64_t> {};

TEST_P(LargeRequestDeathTest, TakesTheOutOfMemoryPathWithItsFullSize) {
    const uint64_t bytes = GetParam();
    EXPECT_EXIT(
        {
            report_to_stderr();
            std::thread([bytes] { throw kvl::OOMException(bytes); }).join();
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("ERR: [CrashHandler] Requested bytes: " + std::to_string(bytes) + "\n"),
              HasSubstr("log callback: Out of memory\n"), Not(HasSubstr("Callstack:"))));
}

INSTANTIATE_TEST_SUITE_P(FourAndFiveGiB, LargeRequestDeathTest,
                         testing::Values(uint64_t{4294967296}, uint64_t{5368709120}));

TEST_F(CrashHandlerDeathTest, UncaughtExceptionGivesReportWithItsText) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            std::thread([] { KVL_CHECK_MSG(1 == 2, "numbers disagree"); }).join();
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("log callback: Crash in application: C++ exception\n"),
              ContainsRegex("crash/crash_handler_test.cpp:[0-9]+ 1 == 2 numbers disagree\n"),
              HasSubstr("\n-------------------------------\n\nCallstack:\n\n"), HasSubstr("System information:\n")));
}

// An engine error raised three calls deep and caught and raised again on its
// way out, as the stack guards and the script boundary do.
__attribute__((noinline)) void raise_deep_check() { KVL_CHECK_MSG(1 == 2, "deep"); }
__attribute__((noinline)) void call_raise_deep_check() {
    raise_deep_check();
    asm volatile("");
}
__attribute__((noinline)) void call_twice_raise_deep_check() {
    call_raise_deep_check();
    asm volatile("");
}
__attribute__((noinline)) void rethrow_in_handler() {
    try {
        call_twice_raise_deep_check();
    } catch (const std::exception&) {
        throw;
    }
}
__attribute__((noinline)) void rethrow_kept_exception() {
    std::exception_ptr kept;
    try {
        call_twice_raise_deep_check();
    } catch (...) {
        kept = std::current_exception();
    }
    std::rethrow_exception(kept);
}

struct RaiseCase {
    const char* label;
    void (*raise)();
};
void PrintTo(const RaiseCase& c, std::ostream* out) { *out << c.label; }

class RaisedErrorDeathTest : public testing::TestWithParam<RaiseCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(RaisedErrorDeathTest, ReportStackStartsWhereTheErrorWasRaised) {
    void (*raise)() = GetParam().raise;
    EXPECT_EXIT(
        {
            report_to_stderr();
            std::thread(raise).join();
        },
        testing::ExitedWithCode(255),
        AllOf(ContainsRegex("Callstack:\n\n *error.cpp  \\([0-9]+\\) +kvl::throw_check_failure[^\n]*\n"
                            " *crash_handler_test.cpp  \\([0-9]+\\) +\\(anonymous namespace\\)::raise_deep_check\\(\\) *\n"
                            " *crash_handler_test.cpp  \\([0-9]+\\) +[^\n]*call_raise_deep_check\\(\\) *\n"
                            " *crash_handler_test.cpp  \\([0-9]+\\) +[^\n]*call_twice_raise_deep_check\\(\\) *\n"),
              Not(HasSubstr("__cxa_rethrow")), Not(HasSubstr("rethrow_exception"))));
}

INSTANTIATE_TEST_SUITE_P(CaughtOnTheWay, RaisedErrorDeathTest,
                         testing::Values(RaiseCase{"Uncaught", &call_twice_raise_deep_check},
                                         RaiseCase{"RethrownInHandler", &rethrow_in_handler},
                                         RaiseCase{"KeptAndRethrown", &rethrow_kept_exception}),
                         [](const testing::TestParamInfo<RaiseCase>& info) { return info.param.label; });

TEST_F(CrashHandlerDeathTest, NullWriteNamesFaultingFunctionFirst) {
    SKIP_SIGNAL_TESTS_UNDER_ASAN();
    EXPECT_EXIT(
        {
            report_to_stderr();
            write_through_null();
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("ERR: [CrashHandler] An exception has occured: access violation (0xc0000005)\n"),
              HasSubstr("log callback: Crash in application: access violation\n"),
              ContainsRegex("Callstack:\n\n *crash_handler_test.cpp  \\([0-9]+\\) +"
                            "\\(anonymous namespace\\)::write_through_null\\(\\)")));
}

TEST_F(CrashHandlerDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
    SKIP_SIGNAL_TESTS_UNDER_ASAN();
    EXPECT_EXIT(
        {
            report_to_stderr();
            recurse_without_end(0);
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("log callback: Crash in application: stack overflow\n"),
              ContainsRegex("Callstack:\n\n[^\n]*recurse_without_end")));
}

TEST_F(CrashHandlerDeathTest, StackOverflowOnEngineThreadNamesTheThread) {
    SKIP_SIGNAL_TESTS_UNDER_ASAN();
    EXPECT_EXIT(
        {
            report_to_stderr();
            run_on_engine_thread(&overflow_stack);
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("log callback: Crash in application: stack overflow\n"),
              HasSubstr("\n-------------------------------\n\nCurrent thread: Crasher\n")));
}

struct SignalCase {
    const char* label;
    void (*fault)();
    const char* header;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.label; }

class CrashSignalDeathTest : public testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(CrashSignalDeathTest, IsReportedUnderItsExceptionName) {
    SKIP_SIGNAL_TESTS_UNDER_ASAN();
    const SignalCase& c = GetParam();
    EXPECT_EXIT(
        {
            report_to_stderr();
            c.fault();
        },
        testing::ExitedWithCode(255), HasSubstr(std::string("ERR: [CrashHandler] An exception has occured: ") + c.header));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashSignalDeathTest,
    testing::Values(SignalCase{"IntegerDivide", &divide_by_zero, "divide by zero (integer) (0xc0000094)"},
                    SignalCase{"Illegal", &illegal_instruction, "illegal instruction (0xc000001d)"},
                    SignalCase{"Breakpoint", &breakpoint, "breakpoint (0x80000003)"},
                    SignalCase{"Abort", &std::abort, "unknown exception (0x40000015)"},
                    SignalCase{"DebuggerBreak", &platform::debugger_break, "breakpoint (0x80000003)"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.label; });

bool g_second_callback_ran = false;
void throwing_log_callback(const char*) { throw std::runtime_error("callback failed"); }
void second_log_callback(const char*) {
    if (!g_second_callback_ran)
        write_to_stderr("second log callback ran\n");
    g_second_callback_ran = true;
}
void faulting_log_callback(const char*) { write_through_null(); }

TEST_F(CrashHandlerDeathTest, FailingCallbackIsReportedAndNextOneRuns) {
    EXPECT_EXIT(
        {
            report_to_stderr();
            kvl::register_global(&throwing_log_callback, kvl::crash_callbacks::log);
            kvl::register_global(&second_log_callback, kvl::crash_callbacks::log);
            platform::ExceptionPointers pointers;
            pointers.code = 0x12345678;
            std::_Exit(kvl::CrashHandler::top_level_filter(&pointers) == 1 ? 255 : 1);
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("ERR: [CrashHandler] An exception has occured: unknown exception (0x12345678)\n"),
              HasSubstr("log callback: Crash in application: unknown exception\n"),
              HasSubstr("WRN: Crash handler had an internal exception: Log callback\nWRN: \n"),
              HasSubstr("second log callback ran\n")));
}

TEST_F(CrashHandlerDeathTest, FaultInCallbackIsReportedAndNextOneRuns) {
    SKIP_SIGNAL_TESTS_UNDER_ASAN();
    EXPECT_EXIT(
        {
            report_to_stderr();
            kvl::register_global(&faulting_log_callback, kvl::crash_callbacks::log);
            kvl::register_global(&second_log_callback, kvl::crash_callbacks::log);
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("Exception information: escaped\n"),
              HasSubstr("WRN: Crash handler had an internal exception: Log callback\n"),
              HasSubstr("second log callback ran\n")));
}

bool g_log_callback_called = false;
void note_log_callback(const char*) { g_log_callback_called = true; }

// A traced process reads as one under a debugger: the filter leaves the
// exception to it at once, without a line or a callback.
TEST(CrashHandler, WithDebuggerAttachedFilterLeavesTheExceptionAlone) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(3);
        raise(SIGSTOP);
        kvl::LogCapture capture;
        kvl::register_global(&note_log_callback, kvl::crash_callbacks::log);
        platform::ExceptionPointers pointers;
        pointers.code = 0xC0000005;
        const int verdict = kvl::CrashHandler::top_level_filter(&pointers);
        const bool quiet = capture.lines().empty() && !g_log_callback_called && !kvl::crash_callbacks::is_frozen();
        _exit(verdict == 0 && quiet ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "tracing is not permitted here";
    ASSERT_TRUE(WIFSTOPPED(status));
    for (long deliver = 0;; deliver = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status)) {
        ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(deliver)), 0);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFSTOPPED(status))
            break;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CrashHandler, UnknownCodesHaveTheUnknownName) {
    EXPECT_STREQ(kvl::CrashHandler::exception_name(0xC0000005), "access violation");
    EXPECT_STREQ(kvl::CrashHandler::exception_name(0xE06D7363), "C++ exception");
    EXPECT_STREQ(kvl::CrashHandler::exception_name(0x12345678), "unknown exception");
}

TEST(CrashHandler, CallStackTextWithoutContextIsTheCallersStack) {
    const std::string text = kvl::CrashHandler::call_stack_text(0, 32, nullptr);
    EXPECT_THAT(text, ContainsRegex("^ *crash_handler.cpp  \\([0-9]+\\) +kvl::CrashHandler::call_stack_text[^\n]*\n"
                                    " *crash_handler_test.cpp  \\([0-9]+\\) +[^\n]*"
                                    "CallStackTextWithoutContextIsTheCallersStack"));
}

TEST(CrashHandler, SystemInformationSectionHoldsTheEntries) {
    kvl::set_system_information("TestCrashKey", "value");
    std::ostringstream out;
    kvl::CrashHandler::add_system_information(out);
    EXPECT_THAT(out.str(), AllOf(testing::StartsWith("System information:\n"), HasSubstr("\tTestCrashKey : value\n")));
}

} // namespace
