#include "platform/process/process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

std::vector<std::string> split_command_line(const std::string& command_line) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    const size_t n = command_line.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = command_line[i];
        if (c == ' ' || c == '\t') {
            if (in_argument)
                arguments.push_back(std::move(current));
            current.clear();
            in_argument = false;
            continue;
        }
        in_argument = true;
        if (c == '\'') {
            const size_t end = command_line.find('\'', i + 1);
            const size_t stop = end == std::string::npos ? n : end;
            current.append(command_line, i + 1, stop - i - 1);
            i = stop;
        } else if (c == '"') {
            for (++i; i < n && command_line[i] != '"'; ++i) {
                if (command_line[i] == '\\' && i + 1 < n && (command_line[i + 1] == '"' || command_line[i + 1] == '\\'))
                    ++i;
                current += command_line[i];
            }
        } else if (c == '\\' && i + 1 < n &&
                   (command_line[i + 1] == '"' || command_line[i + 1] == '\'' || command_line[i + 1] == '\\')) {
            current += command_line[++i];
        } else {
            current += c;
        }
    }
    if (in_argument)
        arguments.push_back(std::move(current));
    return arguments;
}

namespace {

std::vector<std::string> arguments_for(const std::string& command_line, bool through_shell) {
    if (through_shell)
        return {"/bin/sh", "-c", command_line};
    return split_command_line(command_line);
}

// Spawns argv with the given file actions; the pid, or -1.
pid_t spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
    if (arguments.empty())
        return -1;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Descriptors other than the standard three stay with this process.
    if (posix_spawn_file_actions_addclosefrom_np(actions, 3) != 0)
        return -1;
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The exit status, 128 + signal for a signal death, or -1 when the wait fails.
int wait_for(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// A child nobody waits for is still reaped, so that it leaves no zombie.
void reap_in_background(pid_t pid) {
    std::thread([pid] { wait_for(pid); }).detach();
}

class FileActions {
public:
    FileActions() { _ok = posix_spawn_file_actions_init(&_actions) == 0; }
    ~FileActions() {
        if (_ok)
            posix_spawn_file_actions_destroy(&_actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return _ok; }
    posix_spawn_file_actions_t* get() { return &_actions; }

private:
    posix_spawn_file_actions_t _actions;
    bool _ok = false;
};

void close_if_open(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

int run_process(const std::string& command_line, bool through_shell, const char* working_directory, bool wait) {
    return run_process(arguments_for(command_line, through_shell), working_directory, wait);
}

int run_process(const std::vector<std::string>& arguments, const char* working_directory, bool wait) {
    FileActions actions;
    if (!actions.ok())
        return -1;
    if (working_directory && posix_spawn_file_actions_addchdir_np(actions.get(), working_directory) != 0)
        return -1;
    const pid_t pid = spawn(arguments, actions.get());
    if (pid < 0)
        return -1;
    if (!wait) {
        reap_in_background(pid);
        return 1;
    }
    return wait_for(pid);
}

int run_process_with_output(const std::string& command_line, std::ostream& out, std::ostream& err) {
    return run_process_with_output(split_command_line(command_line), out, err);
}

int run_process_with_output(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // read ends [0], write ends [1]; close-on-exec, the child gets copies on 1 and 2.
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close_if_open(out_pipe[0]);
        close_if_open(out_pipe[1]);
        return -2;
    }
    auto close_all = [&] {
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]})
            close_if_open(*fd);
    };

    pid_t pid = -1;
    {
        FileActions actions;
        if (actions.ok() && posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], 1) == 0 &&
            posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], 2) == 0)
            pid = spawn(arguments, actions.get());
    }
    if (pid < 0) {
        close_all();
        return -7;
    }

    // From here on a failure still reaps the child, in the background so that
    // a child that keeps running does not hold the caller.
    auto fail = [&](int code) {
        close_all();
        reap_in_background(pid);
        return code;
    };
    const int write_end_out = out_pipe[1], write_end_err = err_pipe[1];
    out_pipe[1] = err_pipe[1] = -1;
    if (close(write_end_out) != 0) {
        close(write_end_err);
        return fail(-9);
    }
    if (close(write_end_err) != 0)
        return fail(-10);

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::ostream* streams[2] = {&out, &err};
    int open_pipes = 2;
    char buffer[1024];
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return fail(-11);
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer - 1);
            if (got > 0) {
                streams[i]->write(buffer, got);
            } else if (got == 0) {
                // A closed write end is the end of that stream; poll skips a negative fd.
                fds[i].fd = -1;
                --open_pipes;
            } else if (errno != EINTR) {
                return fail(-11);
            }
        }
    }

    const int read_end_out = out_pipe[0], read_end_err = err_pipe[0];
    out_pipe[0] = err_pipe[0] = -1;
    if (close(read_end_out) != 0) {
        close(read_end_err);
        return fail(-13);
    }
    if (close(read_end_err) != 0)
        return fail(-14);
    const int status = wait_for(pid);
    return status < 0 ? -15 : status;
}

} // namespace platform
