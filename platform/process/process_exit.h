#pragma once
// Ending the process at once, as the engine's orderly shutdown paths do.
namespace platform {

// Ends the process with the status (its low byte: -1 gives 255) without
// running static destructors or atexit handlers, and without flushing the C
// streams.
[[noreturn]] void end_process_now(int status);

} // namespace platform
