#include "platform/process/command_line.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::string command_line() {
    // The kernel keeps argv as zero-terminated strings, one after the other.
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(chunk, std::size_t(got));
    }
    close(fd);
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return text;
}

} // namespace platform
