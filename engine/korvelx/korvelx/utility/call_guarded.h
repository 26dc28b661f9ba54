#pragma once
// Runs a thread's body so that an exception escaping it ends the process in the
// engine's way instead of vanishing with the thread.
#include <functional>

namespace kvl {

// Calls body; an exception that escapes is written to the error channel and the
// process ends with exit_application(-1).
void call_guarded(const std::function<void()>& body);

} // namespace kvl
