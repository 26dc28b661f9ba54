#include "platform/crash/debugger.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

void write_to_stderr(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void exit_with_failure() { _exit(255); }

void default_break();

std::atomic<DebuggerOutputSink> g_output_sink{&write_to_stderr};
std::atomic<DebuggerBreakHook> g_break_hook{&default_break};
std::atomic<DebuggerBreakFallback> g_break_fallback{&exit_with_failure};

void default_break() {
    if (debugger_attached())
        std::raise(SIGTRAP);
    else
        g_break_fallback.load()();
}

} // namespace

void debugger_output(const char* text) { g_output_sink.load()(text); }

DebuggerOutputSink set_debugger_output_sink(DebuggerOutputSink sink) {
    return g_output_sink.exchange(sink ? sink : &write_to_stderr);
}

// Reads "TracerPid:" from /proc/self/status without allocating, so that it
// can run on a failing heap.
bool debugger_attached() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    std::size_t used = 0;
    while (used < sizeof buffer - 1) {
        const ssize_t got = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    buffer[used] = '\0';
    const char* field = std::strstr(buffer, "TracerPid:");
    if (!field)
        return false;
    return std::strtol(field + std::strlen("TracerPid:"), nullptr, 10) != 0;
}

void debugger_break() { g_break_hook.load()(); }

DebuggerBreakHook set_debugger_break_hook(DebuggerBreakHook hook) {
    return g_break_hook.exchange(hook ? hook : &default_break);
}

void set_debugger_break_fallback(DebuggerBreakFallback fallback) {
    g_break_fallback.store(fallback ? fallback : &exit_with_failure);
}

} // namespace platform
