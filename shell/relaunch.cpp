#include "shell/relaunch.h"

#include "application/application_info.h"

#include "korvelx/utility/error.h"
#include "platform/process/process.h"

namespace shell {

std::vector<std::string> delayed_relaunch_arguments(const std::string& executable,
                                                    const std::vector<std::string>& arguments) {
    std::vector<std::string> command{executable, "-delayedstart"};
    if (arguments.size() > 1)
        command.insert(command.end(), arguments.begin() + 1, arguments.end());
    return command;
}

void relaunch_delayed(std::unique_ptr<platform::LockFile>& instance_claim) {
    instance_claim.reset();
    const ApplicationInfo& info = *ApplicationInfo::instance();
    platform::run_process(delayed_relaunch_arguments(info._executable_path, info._arguments), nullptr, false);
    kvl::exit_application(0);
}

} // namespace shell
