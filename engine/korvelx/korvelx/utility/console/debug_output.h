#pragma once
// Formatted text to the debugger output, never to the log channels: for
// messages that must not depend on the channels or the heap (heap set-up).

namespace kvl {

// Formats with the C library's rules into 1024 bytes; a longer text is cut.
void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kvl
