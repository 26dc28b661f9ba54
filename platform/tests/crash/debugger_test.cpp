#include "platform/crash/debugger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string g_output;
void capture_output(const char* text) { g_output += text; }

TEST(DebuggerOutput, GoesToInstalledSinkUntilRestored) {
    g_output.clear();
    platform::set_debugger_output_sink(&capture_output);
    platform::debugger_output("heap grown\n");
    platform::debugger_output("again");
    EXPECT_EQ(platform::set_debugger_output_sink(nullptr), &capture_output);
    platform::debugger_output("[Test] to stderr, not captured\n");
    EXPECT_EQ(g_output, "heap grown\nagain");
}

TEST(DebuggerOutput, DefaultWritesToStandardError) {
    testing::internal::CaptureStderr();
    platform::debugger_output("to the debugger");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the debugger");
}

int g_fallback_calls = 0;
void count_fallback() { ++g_fallback_calls; }
int g_hook_calls = 0;
void count_hook() { ++g_hook_calls; }

TEST(DebuggerBreak, WithoutDebuggerCallsFallback) {
    if (platform::debugger_attached())
        GTEST_SKIP() << "runs under a debugger";
    g_fallback_calls = 0;
    platform::set_debugger_break_fallback(&count_fallback);
    platform::debugger_break();
    platform::set_debugger_break_fallback(nullptr);
    EXPECT_EQ(g_fallback_calls, 1);
}

TEST(DebuggerBreak, HookReplacesDefault) {
    g_hook_calls = 0;
    g_fallback_calls = 0;
    platform::set_debugger_break_fallback(&count_fallback);
    platform::set_debugger_break_hook(&count_hook);
    platform::debugger_break();
    EXPECT_EQ(platform::set_debugger_break_hook(nullptr), &count_hook);
    platform::set_debugger_break_fallback(nullptr);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_fallback_calls, 0);
}

TEST(DebuggerBreakDeathTest, DefaultFallbackEndsWithStatus255) {
    if (platform::debugger_attached())
        GTEST_SKIP() << "runs under a debugger";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::debugger_break(), ::testing::ExitedWithCode(255), "");
}

// A child traced by this process sees a debugger and breaks with SIGTRAP,
// which the tracer receives; once continued, the child carries on.
TEST(DebuggerBreak, AttachedDebuggerReceivesTrap) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(3);
        raise(SIGSTOP);
        if (!platform::debugger_attached())
            _exit(1);
        platform::debugger_break();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "tracing is not permitted here";
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(WSTOPSIG(status), SIGSTOP);
    ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, nullptr), 0);

    bool trapped = false;
    for (;;) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFSTOPPED(status))
            break;
        if (WSTOPSIG(status) == SIGTRAP)
            trapped = true;
        // Swallow the trap as a debugger would; pass other signals on.
        const long deliver = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ASSERT_EQ(ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(deliver)), 0);
    }
    EXPECT_TRUE(trapped);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
