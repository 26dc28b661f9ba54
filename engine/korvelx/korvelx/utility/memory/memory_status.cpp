#include "korvelx/utility/memory/memory_status.h"

#include "platform/memory/memory_status.h"

namespace kvl {

SystemMemoryStatus system_memory_status() {
    const platform::MemoryStatus status = platform::read_memory_status();
    return SystemMemoryStatus{
        status.total_physical,
        status.total_physical - status.available_physical,
        status.available_physical,
        status.total_virtual,
        status.total_virtual - status.available_virtual,
        status.available_virtual,
    };
}

} // namespace kvl
