#pragma once
// Starting the program again after a failed full-screen switch: the new
// instance waits for this one to end ("-delayedstart") and gets the same
// arguments, each kept whole.
#include "platform/files/lock_file.h"

#include <memory>
#include <string>
#include <vector>

namespace shell {

// The argument vector that starts the executable with "-delayedstart" and then
// the arguments after the program, each one whole and in its order.
std::vector<std::string> delayed_relaunch_arguments(const std::string& executable,
                                                    const std::vector<std::string>& arguments);

// Gives up the instance claim so the new instance passes, starts it and ends
// this process with 0.
[[noreturn]] void relaunch_delayed(std::unique_ptr<platform::LockFile>& instance_claim);

} // namespace shell
