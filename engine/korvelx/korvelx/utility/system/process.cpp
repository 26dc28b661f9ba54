#include "korvelx/utility/system/process.h"

#include "platform/process/process.h"

namespace kvl {

int run_process(const std::string& command_line, bool through_shell, bool /*hidden*/, bool wait,
                const char* working_directory) {
    return platform::run_process(command_line, through_shell, working_directory, wait);
}

int run_process_with_output(const std::string& command_line, std::ostream& out, std::ostream& err,
                            bool /*hide_window*/) {
    return platform::run_process_with_output(command_line, out, err);
}

int run_process_with_output(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                            bool /*hide_window*/) {
    return platform::run_process_with_output(arguments, out, err);
}

std::vector<std::string> split_command_line(const std::string& command_line) {
    return platform::split_command_line(command_line);
}

} // namespace kvl
