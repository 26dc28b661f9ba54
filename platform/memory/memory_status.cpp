#include "platform/memory/memory_status.h"

#include <cstdio>
#include <cstring>
#include <sys/sysinfo.h>

namespace platform {

namespace {

constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

// The value in kB of "key:" in a /proc text file, as bytes; false when absent.
bool read_kilobytes(const char* path, const char* key, uint64_t& bytes) {
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    const size_t key_length = std::strlen(key);
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        unsigned long long kilobytes = 0;
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':' &&
            std::sscanf(line + key_length + 1, "%llu", &kilobytes) == 1) {
            bytes = kilobytes * 1024;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

MemoryStatus read_memory_status() {
    MemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        status.total_physical = static_cast<uint64_t>(info.totalram) * info.mem_unit;
        status.available_physical = (static_cast<uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    }
    uint64_t available = 0;
    if (read_kilobytes("/proc/meminfo", "MemAvailable", available))
        status.available_physical = available;
    if (status.available_physical > status.total_physical)
        status.available_physical = status.total_physical;

    status.total_virtual = kUserAddressSpace;
    uint64_t mapped = 0;
    read_kilobytes("/proc/self/status", "VmSize", mapped);
    status.available_virtual = mapped < kUserAddressSpace ? kUserAddressSpace - mapped : 0;
    return status;
}

} // namespace platform
