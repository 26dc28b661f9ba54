#pragma once
// Runs a program of the test machine (xdotool and the like) on an X display
// of the test's own; its exit status, -1 when it did not start or end.
#include "child_environment.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace shell_test {

inline int run_input_tool(const std::vector<std::string>& arguments, const std::string& display) {
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment_with({{"DISPLAY", display}});
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace shell_test
