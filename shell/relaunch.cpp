#include "shell/relaunch.h"

#include "application_info.h"

#include "korvelx/utility/error.h"
#include "platform/process/process.h"

namespace shell {
namespace {

// '...' is taken literally; a quote inside closes it, adds an escaped quote
// and opens it again.
std::string quoted_argument(const std::string& argument) {
    std::string text = "'";
    for (char c : argument) {
        if (c == '\'')
            text += "'\\''";
        else
            text += c;
    }
    return text + "'";
}

} // namespace

std::string delayed_relaunch_command(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string command = quoted_argument(executable) + " -delayedstart";
    for (size_t i = 1; i < arguments.size(); ++i) command += " " + quoted_argument(arguments[i]);
    return command;
}

void relaunch_delayed(std::unique_ptr<platform::LockFile>& instance_claim) {
    instance_claim.reset();
    const ApplicationInfo& info = *ApplicationInfo::instance();
    platform::run_process(delayed_relaunch_command(info._executable_path, info._arguments), false, nullptr, false);
    kvl::exit_application(0);
}

} // namespace shell
