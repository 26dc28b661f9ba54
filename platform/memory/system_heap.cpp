#include "platform/memory/system_heap.h"

#include <malloc.h>

namespace platform {

size_t system_allocation_size(const void* pointer) { return malloc_usable_size(const_cast<void*>(pointer)); }

} // namespace platform
