#pragma once
// Child processes over posix_spawn. Command lines are split into arguments
// (see split_command_line) and run without a shell unless asked for one.
#include <ostream>
#include <string>
#include <vector>

namespace platform {

// Splits a command line into arguments: blanks and tabs separate them,
// '...' is taken literally, "..." keeps everything but \" and \\ (which give
// " and \), and outside quotes a backslash escapes a following quote or
// backslash. Quoted and unquoted parts next to each other form one argument.
std::vector<std::string> split_command_line(const std::string& command_line);

// Starts the command line (through "/bin/sh -c" when through_shell is set) in
// working_directory (null: the current one), searching PATH for the program.
// -1 when it cannot be started or waited for; 1 when not waiting; else its exit
// status, 128 + the signal number when a signal ended it. The child gets this
// process's standard streams and no other descriptors.
int run_process(const std::string& command_line, bool through_shell, const char* working_directory, bool wait);

// The same with the arguments given one by one: the first names the program
// (searched in PATH); none is split or interpreted, and no shell runs.
int run_process(const std::vector<std::string>& arguments, const char* working_directory, bool wait);

// Runs the command line (split as above) with standard input on /dev/null and
// copies its standard output and error to the streams until both close. Returns
// the exit status as run_process does, or a negative failure code:
// -1/-2 a pipe could not be made, -7 the start failed, -9/-10 closing a write
// end failed, -11 reading failed, -13/-14 closing a read end failed, -15 the wait failed.
int run_process_with_output(const std::string& command_line, std::ostream& out, std::ostream& err);

// The same with the arguments given one by one: the first names the program
// (searched in PATH); none is split or interpreted.
int run_process_with_output(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace platform
