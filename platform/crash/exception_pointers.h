#pragma once
// What a crash hands to the crash filter and its processing callbacks: the
// exception code it is reported under and, for a fatal signal, the signal
// and the kernel's description of it, or, for a C++ exception that nothing
// caught, the exception. The signal pointers are the handler's siginfo_t and
// ucontext_t, kept opaque so that this header needs no system header.
#include <cstdint>
#include <exception>

namespace platform {

struct ExceptionPointers {
    uint32_t code = 0;
    void* address = nullptr;     // the faulting instruction, when known
    int signal_number = 0;
    void* signal_info = nullptr; // siginfo_t*
    void* context = nullptr;     // ucontext_t*
    std::exception_ptr exception;
};

} // namespace platform
