#include "korvelx/utility/console/debug_output.h"

#include "platform/crash/debugger.h"

#include <cstdarg>
#include <cstdio>

namespace kvl {

void debug_printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    platform::debugger_output(buffer);
}

} // namespace kvl
