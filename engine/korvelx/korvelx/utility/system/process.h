#pragma once
// Running external commands.
#include <ostream>
#include <string>
#include <vector>

namespace kvl {

// Starts a command line, through "/bin/sh -c" when through_shell is set, else
// split into arguments (quotes honoured) and run without a shell, in
// working_directory unless that is null. Returns -1 when it cannot be started,
// 1 when not waiting, else the exit status (128 + signal number when a signal
// ended it). There are no windows to hide: hidden changes nothing.
int run_process(const std::string& command_line, bool through_shell, bool hidden, bool wait,
                const char* working_directory);

// Runs a command line (split into arguments, no shell) without standard input,
// writes its standard output and error to the two streams and returns its exit
// status, or a negative failure code (-1/-2 pipes, -7 start, -9/-10 and -13/-14
// closing pipe ends, -11 reading, -15 waiting).
int run_process_with_output(const std::string& command_line, std::ostream& out, std::ostream& err,
                            bool hide_window);

// The same with the arguments given one by one, none split or interpreted:
// the first names the program (searched in PATH).
int run_process_with_output(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                            bool hide_window);

// A command line split into arguments as run_process does it without a shell:
// blanks separate, '...' is literal, "..." keeps all but \" and \\.
std::vector<std::string> split_command_line(const std::string& command_line);

} // namespace kvl
