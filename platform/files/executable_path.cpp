#include "platform/files/executable_path.h"

#include <climits>
#include <vector>

#include <unistd.h>

namespace platform {

std::string executable_path() {
    // readlink does not say whether it cut the link short, so a result that
    // fills the buffer is read again with a larger one.
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform
