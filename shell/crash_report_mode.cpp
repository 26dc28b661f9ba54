#include "shell/crash_report_mode.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace shell {

CrashReport crash_report_from_file(const std::string& file) {
    std::string text;
    std::error_code error;
    if (!file.empty() && std::filesystem::is_regular_file(file, error)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        text = contents.str();
    }
    if (text.empty())
        return {"Error in application!", "An error has occured."};
    return {"Error in application", text};
}

void show_crash_report_and_exit(const std::string& file) {
    const CrashReport report = crash_report_from_file(file);
    std::fprintf(stderr, "%s: %s\n", report.caption.c_str(), report.text.c_str());
    std::fflush(stderr);
    kvl::log_err << report.text << std::endl;
    kvl::exit_application(0);
}

} // namespace shell
