#pragma once
// Pieces of the network benchmarks: a helper process and a session clock.
#include "network/datagram_sender.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvl_bench {

// A helper process forked for a benchmark: it ends with its parent, tells
// the parent a 16-bit value (1 when it is ready) through a pipe, and is
// killed when the parent is done with it.
class ChildProcess {
public:
    // Runs body(ready_fd) in the child, which writes its 16-bit value to the
    // descriptor; value() is 0 when the child failed before it wrote.
    template <class Body>
    explicit ChildProcess(Body body) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            body(ready[1]);
            _exit(0);
        }
        close(ready[1]);
        if (_pid < 0 || read(ready[0], &_value, sizeof _value) != sizeof _value)
            _value = 0;
        close(ready[0]);
    }
    ~ChildProcess() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    uint16_t value() const { return _value; }

    static bool tell(int fd, uint16_t value) { return write(fd, &value, sizeof value) == sizeof value; }

private:
    pid_t _pid = -1;
    uint16_t _value = 0;
};

// Seconds since construction, for sessions that run without the engine's timers.
class SteadyClock : public NetworkClock {
public:
    float now() const override {
        return std::chrono::duration<float>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

} // namespace kvl_bench
