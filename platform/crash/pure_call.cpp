#include "platform/crash/pure_call.h"

#include <atomic>
#include <exception>
#include <unistd.h>

namespace platform {
namespace {
std::atomic<PureCallHandler> g_handler{nullptr};
}

PureCallHandler set_pure_call_handler(PureCallHandler handler) { return g_handler.exchange(handler); }

} // namespace platform

// The Itanium C++ ABI's entry for a call through a pure virtual slot.
extern "C" void __cxa_pure_virtual() {
    if (platform::PureCallHandler handler = platform::g_handler.load())
        handler();
    static const char text[] = "pure virtual method called\n";
    [[maybe_unused]] ssize_t written = write(2, text, sizeof text - 1);
    std::terminate();
}
