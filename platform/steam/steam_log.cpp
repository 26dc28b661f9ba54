#include "platform/steam/steam_log.h"

#include <cstdio>
#include <mutex>

namespace platform::steam {

namespace {
std::mutex steam_log_lock;
WarningSink steam_log_sink;
} // namespace

WarningSink set_warning_sink(WarningSink sink) {
    std::lock_guard<std::mutex> hold(steam_log_lock);
    std::swap(steam_log_sink, sink);
    return sink;
}

void warn(const std::string& line) {
    std::lock_guard<std::mutex> hold(steam_log_lock);
    if (steam_log_sink)
        steam_log_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace platform::steam
