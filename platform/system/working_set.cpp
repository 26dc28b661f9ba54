#include "platform/system/working_set.h"

#include <fstream>
#include <unistd.h>

namespace platform {

uint64_t working_set_bytes(const std::string& statm) {
    std::ifstream in(statm);
    uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * uint64_t(page) : 0;
}

} // namespace platform
