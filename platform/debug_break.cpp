#include "platform/debug_break.h"

#include <csignal>

namespace platform {

void debug_break() { std::raise(SIGTRAP); }

} // namespace platform
