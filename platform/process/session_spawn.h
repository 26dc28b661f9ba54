#pragma once
// Starting a program that outlives this process, such as the crash-report
// instance a crashing process leaves behind.
#include <string>
#include <vector>

namespace platform {

// Starts the program at arguments[0] (a path; PATH is not searched) with the
// arguments, in a session of its own, with default signal handling and no
// signal blocked, the standard streams shared and no other descriptor. Not
// waited for. False when it cannot be started.
bool spawn_in_new_session(const std::vector<std::string>& arguments);

} // namespace platform
