#include "platform/process/close_request.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> close_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void on_close_signal(int) { close_flag.store(true, std::memory_order_relaxed); }

} // namespace

void install_close_request_handlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = on_close_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

bool close_requested() { return close_flag.load(std::memory_order_relaxed); }
void request_close() { close_flag.store(true, std::memory_order_relaxed); }
void clear_close_request() { close_flag.store(false, std::memory_order_relaxed); }

} // namespace platform
