#include "physics/shapes/cooked_physics_file.h"

#include "physics/physics.h"

#include "platform/physics/memory_streams.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/little_endian.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The record's size, or false when the four bytes or the data are not all there.
bool cooked_file_record_size(kvl::Archive& cooked, uint32_t& size) {
    if (kvl::bytes_left(cooked) < 4)
        return false;
    size = kvl::read_u32_le(cooked);
    return size <= kvl::bytes_left(cooked);
}

} // namespace

NxTriangleMesh* load_cooked_physics_file(kvl::Archive& cooked, const char* name) {
    if (!kvl::is_valid_archive(cooked))
        kvl::throw_check_failure("engine/application/source/physics/physics", __LINE__, "cooked",
                                 "Could not open cooked physics file " + cooked.name());
    Physics::finish_running_step();
    // A record that is missing, or cut short by the file's end, leaves the
    // position for the lookups after it.
    const uint64_t start = cooked.position();
    std::string record_name;
    uint32_t size = 0;
    for (;;) {
        if (kvl::bytes_left(cooked) == 0) {
            cooked.set_position(static_cast<int64_t>(start), 0);
            return nullptr;
        }
        cooked.read_string(record_name);
        const bool found = std::strcmp(record_name.c_str(), name) == 0;
        if (!cooked_file_record_size(cooked, size)) {
            cooked.set_position(static_cast<int64_t>(start), 0);
            return nullptr;
        }
        if (found)
            break;
        cooked.set_position(size, 1);
    }
    const std::unique_ptr<unsigned char[]> block(new unsigned char[size ? size : 1]);
    if (size)
        cooked.checked_read(block.get(), size);
    MemoryReadBuffer stream(block.get(), size);
    return Physics::instance()->sdk()->createTriangleMesh(stream);
}
