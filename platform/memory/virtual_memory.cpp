#include "platform/memory/virtual_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// The first address a mapping may use, as the kernel enforces it.
uintptr_t lowest_application_address() {
    uintptr_t lowest = 0x10000;
    if (std::FILE* f = std::fopen("/proc/sys/vm/mmap_min_addr", "r")) {
        unsigned long value = 0;
        if (std::fscanf(f, "%lu", &value) == 1 && value > 0)
            lowest = value;
        std::fclose(f);
    }
    return lowest;
}

// x86-64 user space ends below 2^47 (four-level page tables).
constexpr uintptr_t USER_SPACE_END = uintptr_t(1) << 47;

} // namespace

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

void* reserve_address_space(size_t size) {
    void* address = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// The pages are populated at once: a heap commits only what it is about to
// hand out, and one call maps a megabyte where touching it page by page took
// 256 page faults (a heap that trims and grows again took them every time).
// A kernel without populate faults them in as they are touched.
bool commit_memory(void* address, size_t size) {
    if (mprotect(address, size, PROT_READ | PROT_WRITE) != 0)
        return false;
#if defined(MADV_POPULATE_WRITE)
    (void)madvise(address, size, MADV_POPULATE_WRITE);
#endif
    return true;
}

bool decommit_memory(void* address, size_t size) {
    if (madvise(address, size, MADV_DONTNEED) != 0)
        return false;
    return mprotect(address, size, PROT_NONE) == 0;
}

bool release_address_space(void* address, size_t size) { return munmap(address, size) == 0; }

uintptr_t survey_free_address_space(FreeRangeVisitor visit, void* user) {
    // Reads the mappings with a fixed line buffer: this runs before the
    // engine's heap exists.
    uintptr_t cursor = lowest_application_address();
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps != nullptr) {
        char line[512];
        bool line_start = true;
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            // The rest of a line longer than the buffer carries no range.
            const bool at_start = line_start;
            line_start = std::strchr(line, '\n') != nullptr;
            if (!at_start)
                continue;
            char* end = nullptr;
            uintptr_t start = std::strtoull(line, &end, 16);
            if (end == nullptr || *end != '-')
                continue;
            uintptr_t stop = std::strtoull(end + 1, nullptr, 16);
            if (start >= USER_SPACE_END)
                break;
            if (start > cursor)
                visit(cursor, start - cursor, user);
            if (stop > cursor)
                cursor = stop;
        }
        std::fclose(maps);
    }
    if (cursor < USER_SPACE_END) {
        visit(cursor, USER_SPACE_END - cursor, user);
        cursor = USER_SPACE_END;
    }
    return cursor;
}

} // namespace platform
