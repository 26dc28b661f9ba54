#include "korvelx/utility/crash/call_guarded.h"

#include "korvelx/utility/crash/crash_handler.h"
#include "korvelx/utility/error.h"
#include "platform/crash/signals.h"

#include <exception>

namespace kvl {

void call_guarded(const std::function<void()>& body) {
    // So that a stack overflow in the body can still be reported.
    platform::ensure_alternate_signal_stack();
    try {
        body();
    } catch (...) {
        if (CrashHandler::filter_exception(std::current_exception()) == 1)
            exit_application(-1);
        // Left to a debugger, or to the crash already being reported.
        throw;
    }
}

} // namespace kvl
