#include "platform/system/machine_identity.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string machine_host_name() {
    long limit = sysconf(_SC_HOST_NAME_MAX);
    if (limit <= 0) limit = HOST_NAME_MAX;
    std::vector<char> buffer(static_cast<size_t>(limit) + 1, '\0');
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    return std::string(buffer.data());
}

uint32_t user_id() { return static_cast<uint32_t>(::getuid()); }

} // namespace platform
