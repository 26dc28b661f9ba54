#pragma once
// Runs a thread's body so that an exception escaping it ends the process in the
// engine's way instead of vanishing with the thread.
#include <functional>

namespace kvl {

// Calls body with the crash handler's signal stack in place; an exception that
// escapes goes to the crash handler, which reports it and ends the process with
// exit_application(-1).
void call_guarded(const std::function<void()>& body);

} // namespace kvl
