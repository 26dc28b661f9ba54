#include "korvelx/utility/engine_seams.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kvl::seam {

namespace {
std::mutex g_capture_mutex;
LogCapture g_capture = nullptr;
void* g_capture_context = nullptr;

void write(const char* channel, const std::string& line, bool to_stderr) {
    {
        std::lock_guard lock(g_capture_mutex);
        if (g_capture) {
            g_capture(channel, line, g_capture_context);
            return;
        }
    }
    if (to_stderr)
        std::fprintf(stderr, "%s\n", line.c_str());
}
} // namespace

std::string config_string(const std::string&) { return {}; }
int config_int(const std::string&, int default_value) { return default_value; }

void log_info(const std::string& line) { write("INF", line, false); }
void log_warning(const std::string& line) { write("WRN", line, true); }
void log_error(const std::string& line) { write("ERR", line, true); }

void set_log_capture(LogCapture capture, void* context) {
    std::lock_guard lock(g_capture_mutex);
    g_capture = capture;
    g_capture_context = context;
}

} // namespace kvl::seam
