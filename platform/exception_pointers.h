#pragma once
// What a crash hands to its processing callbacks: the signal that ended the
// thread and the kernel's description of it. The pointers are the signal
// handler's siginfo_t and ucontext_t, kept opaque so that this header needs
// no system header.
namespace platform {

struct ExceptionPointers {
    int signal_number = 0;
    void* signal_info = nullptr; // siginfo_t*
    void* context = nullptr;     // ucontext_t*
};

} // namespace platform
