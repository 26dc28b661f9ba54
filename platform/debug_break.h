#pragma once
// Breaks into an attached debugger. Without one the trap reaches the
// process's signal handling (the crash handler once it is installed).
namespace platform {

void debug_break();

} // namespace platform
