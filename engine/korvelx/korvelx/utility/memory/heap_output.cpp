#include "korvelx/utility/memory/heap_output.h"

#include "korvelx/utility/log.h"
#include "platform/crash/debugger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kvl {

namespace {
std::atomic<bool> log_ready{false};
}

void heap_printf(int kind, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (!log_ready.load()) {
        platform::debugger_output(buffer);
        return;
    }
    DebugStream& channel = kind == HEAP_MESSAGE_WARNING ? log_wrn : kind == HEAP_MESSAGE_ERROR ? log_err : log_inf;
    channel << buffer << std::flush;
}

void set_heap_log_ready(bool ready) { log_ready.store(ready); }
bool heap_log_ready() { return log_ready.load(); }

} // namespace kvl

namespace kvl {

void heap_assertion(unsigned line, const char* function, const char* expression, const char* message) {
    heap_printf(HEAP_MESSAGE_ERROR, "Heap(%u): %s() - ", line, function);
    heap_printf(HEAP_MESSAGE_ERROR, "assertion failed: %s - %s", expression, message);
    heap_printf(HEAP_MESSAGE_ERROR, "\n");
    heap_debug_break();
}

void heap_debug_break() { platform::debugger_break(); }

} // namespace kvl
