#include "korvelx/utility/files/disk_error.h"

#include "korvelx/utility/error.h"

#include <atomic>
#include <cerrno>
#include <sstream>

namespace kvl {

namespace {
std::atomic<ScriptStackSource> g_script_stack_source{nullptr};
}

void set_disk_error_script_stack_source(ScriptStackSource source) { g_script_stack_source.store(source); }

std::string disk_error_text(const std::string& description, int code, const char* file, int line) {
    std::ostringstream text;
    text << "[File] " << description << " => error code " << code << ": " << error_text(code) << " (" << logged_source_path(file)
         << ":" << line << ")";
    if (ScriptStackSource source = g_script_stack_source.load()) {
        std::string stack = source();
        if (!stack.empty())
            text << "\n\nSCRIPT_STACK\n\n" << stack << "\n";
    }
    return text.str();
}

void throw_disk_error(const std::string& description, const char* file, int line) {
    throw_disk_error(description, errno, file, line);
}

void throw_disk_error(const std::string& description, int code, const char* file, int line) {
    throw DiskError(disk_error_text(description, code, file, line), code);
}

} // namespace kvl
