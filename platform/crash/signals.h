#pragma once
// Fatal signals as crashes: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and
// SIGABRT are described with an exception code and handed to one crash
// filter, on an alternate stack so that a stack overflow can be reported.
#include "platform/crash/exception_pointers.h"

#include <cstdint>

namespace platform {

// The codes that signals are reported under.
namespace exception_code {
constexpr uint32_t access_violation = 0xC0000005;
constexpr uint32_t page_load_error = 0xC0000006;
constexpr uint32_t data_misalignment = 0x80000002;
constexpr uint32_t breakpoint = 0x80000003;
constexpr uint32_t single_step = 0x80000004;
constexpr uint32_t array_bounds_exceeded = 0xC000008C;
constexpr uint32_t float_divide_by_zero = 0xC000008E;
constexpr uint32_t float_inexact_result = 0xC000008F;
constexpr uint32_t float_invalid_operation = 0xC0000090;
constexpr uint32_t float_overflow = 0xC0000091;
constexpr uint32_t float_underflow = 0xC0000093;
constexpr uint32_t integer_divide_by_zero = 0xC0000094;
constexpr uint32_t integer_overflow = 0xC0000095;
constexpr uint32_t privileged_instruction = 0xC0000096;
constexpr uint32_t illegal_instruction = 0xC000001D;
constexpr uint32_t stack_overflow = 0xC00000FD;
constexpr uint32_t cpp_exception = 0xE06D7363;
// abort(): the application ended itself.
constexpr uint32_t fatal_app_exit = 0x40000015;
} // namespace exception_code

// Answers 1 when the crash has been handled (the process then ends with
// status 255) and 0 to let the signal take its default course (a debugger
// sees it, or the process dumps core).
using CrashFilter = int (*)(ExceptionPointers* pointers);

// Installs the handlers for the fatal signals and gives the calling thread
// its alternate signal stack.
void install_crash_signal_handlers(CrashFilter filter);

// Gives the calling thread an alternate signal stack, large enough to build a
// crash report on, unless it has one; it is released when the thread ends.
// Also records the thread's stack bounds, by which a fault is told to be a
// stack overflow. Every thread that should survive its own stack overflow
// long enough to report it calls this once.
void ensure_alternate_signal_stack();

// Runs function(argument). A fatal signal raised on this thread inside it
// ends the call with false instead of reaching the crash filter. The
// function must not throw.
bool call_with_signal_guard(void (*function)(void*), void* argument);

// Raises a breakpoint trap in the calling thread.
void raise_breakpoint();

} // namespace platform
