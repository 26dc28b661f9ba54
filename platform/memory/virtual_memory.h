#pragma once
// Address space and memory of the process: reserve inaccessible address
// space, commit and decommit pages in it, release it; survey the free
// address space.
#include <cstddef>
#include <cstdint>

namespace platform {

size_t page_size();

// Reserves size bytes of inaccessible address space (no memory is set aside).
// Null on failure.
void* reserve_address_space(size_t size);
// Makes [address, address + size) readable and writable; pages read zero.
bool commit_memory(void* address, size_t size);
// Gives the pages back to the system and makes the range inaccessible again.
bool decommit_memory(void* address, size_t size);
bool release_address_space(void* address, size_t size);

// Calls visit(start, size, user) for every free gap of the address space in
// address order, from the lowest address applications may map up to the top
// of user space. Returns the address where the survey stopped.
using FreeRangeVisitor = void (*)(uintptr_t start, size_t size, void* user);
uintptr_t survey_free_address_space(FreeRangeVisitor visit, void* user);

} // namespace platform
