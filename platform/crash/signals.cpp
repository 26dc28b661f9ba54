#include "platform/crash/signals.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace platform {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// Building the report walks the stack and formats text: far more than the
// system's minimum signal stack.
constexpr std::size_t alternate_stack_size = 1024 * 1024;
// A fault this close to the stack's end, or to the stack pointer, is the
// stack running out rather than a stray access.
constexpr std::uintptr_t overflow_reach = 64 * 1024;
// Below the main thread's stack limit the kernel keeps a gap of this size.
constexpr std::uintptr_t guard_gap = 1024 * 1024;

std::atomic<CrashFilter> g_filter{nullptr};

// The calling thread's alternate stack, released with the thread.
struct AlternateStack {
    void* mapping = nullptr;
    std::size_t mapping_size = 0;
    ~AlternateStack() {
        if (!mapping)
            return;
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(mapping, mapping_size);
    }
};

thread_local AlternateStack t_alternate_stack;
thread_local bool t_stack_checked = false;
thread_local std::uintptr_t t_stack_low = 0;
thread_local std::uintptr_t t_stack_high = 0;
thread_local sigjmp_buf* t_signal_guard = nullptr;

void record_stack_bounds() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
        t_stack_low = reinterpret_cast<std::uintptr_t>(address);
        t_stack_high = t_stack_low + size;
    }
    pthread_attr_destroy(&attributes);
}

bool is_stack_overflow(std::uintptr_t fault, std::uintptr_t stack_pointer) {
    if (t_stack_low != 0 && fault < t_stack_low + overflow_reach && fault + guard_gap >= t_stack_low)
        return true;
    return fault + overflow_reach >= stack_pointer && fault <= stack_pointer + overflow_reach;
}

uint32_t exception_code_of(int signal_number, const siginfo_t* info, const ucontext_t* context) {
    using namespace exception_code;
    switch (signal_number) {
    case SIGSEGV: {
        const auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
        const auto stack_pointer = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
        return is_stack_overflow(fault, stack_pointer) ? stack_overflow : access_violation;
    }
    case SIGBUS:
        // A mapped file whose page cannot be read is the same failure as
        // Windows' in-page error.
        return info->si_code == BUS_ADRALN ? data_misalignment : page_load_error;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: return integer_divide_by_zero;
        case FPE_INTOVF: return integer_overflow;
        case FPE_FLTDIV: return float_divide_by_zero;
        case FPE_FLTOVF: return float_overflow;
        case FPE_FLTUND: return float_underflow;
        case FPE_FLTRES: return float_inexact_result;
        case FPE_FLTSUB: return array_bounds_exceeded;
        default: return float_invalid_operation;
        }
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? privileged_instruction
                                                                           : illegal_instruction;
    case SIGTRAP:
        return info->si_code == TRAP_TRACE ? single_step : breakpoint;
    default:
        return fatal_app_exit;
    }
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* raw_context) {
    // A fault inside a guarded call ends that call only.
    if (sigjmp_buf* guard = t_signal_guard)
        siglongjmp(*guard, 1);

    auto* context = static_cast<ucontext_t*>(raw_context);
    ExceptionPointers pointers;
    pointers.code = exception_code_of(signal_number, info, context);
    pointers.address = reinterpret_cast<void*>(context->uc_mcontext.gregs[REG_RIP]);
    pointers.signal_number = signal_number;
    pointers.signal_info = info;
    pointers.context = context;

    const CrashFilter filter = g_filter.load();
    if (filter && filter(&pointers) == 1)
        _exit(255);

    // Not handled: let the signal take its default course where it arose. A
    // fault recurs when the instruction runs again; a sent signal, a trap
    // (which resumes behind the trap instruction) and abort are raised again.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    if (info->si_code <= 0 || signal_number == SIGTRAP || signal_number == SIGABRT)
        raise(signal_number);
}

} // namespace

void install_crash_signal_handlers(CrashFilter filter) {
    g_filter.store(filter);
    ensure_alternate_signal_stack();
    struct sigaction action{};
    action.sa_sigaction = &on_fatal_signal;
    // Not deferred: a fault inside the crash handler's guarded steps must
    // reach the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal_number : fatal_signals)
        sigaction(signal_number, &action, nullptr);
}

void ensure_alternate_signal_stack() {
    if (t_stack_checked)
        return;
    t_stack_checked = true;
    record_stack_bounds();

    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return; // someone gave this thread one already
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = alternate_stack_size + page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    // The lowest page stays inaccessible, so that running off the alternate
    // stack faults instead of writing over a neighbouring mapping.
    mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = alternate_stack_size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return;
    }
    t_alternate_stack.mapping = mapping;
    t_alternate_stack.mapping_size = size;
}

bool call_with_signal_guard(void (*function)(void*), void* argument) {
    sigjmp_buf guard;
    sigjmp_buf* const previous = t_signal_guard;
    if (sigsetjmp(guard, 1) != 0) {
        t_signal_guard = previous;
        return false;
    }
    t_signal_guard = &guard;
    function(argument);
    t_signal_guard = previous;
    return true;
}

void raise_breakpoint() { raise(SIGTRAP); }

} // namespace platform
