#include "openal/audio/ogg_callbacks.h"

#include "korvelx/utility/files/archive.h"

#include <algorithm>
#include <exception>

namespace openal {

namespace {

size_t ogg_archive_read(void* destination, size_t size, size_t count, void* source) {
    auto& archive = *static_cast<kvl::Archive*>(source);
    if (size == 0) return 0;
    const uint64_t left = archive.size() - std::min(archive.size(), archive.position());
    const uint64_t wanted = std::min<uint64_t>(uint64_t{size} * count, left) / size * size;
    uint32_t got = 0;
    try {
        if (wanted > 0) got = archive.checked_read(destination, static_cast<uint32_t>(wanted));
    } catch (const std::exception&) {
        return 0;
    }
    // A file shorter than its recorded size ends where its bytes do: the
    // decoder must not take the rest of the destination for data.
    return got / size;
}

// Archive origins are those of fseek: start, current position, end.
int ogg_archive_seek(void* source, ogg_int64_t offset, int origin) {
    try {
        static_cast<kvl::Archive*>(source)->set_position(offset, origin);
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

long ogg_archive_tell(void* source) { return static_cast<long>(static_cast<kvl::Archive*>(source)->position()); }

} // namespace

ov_callbacks archive_ogg_callbacks() { return ov_callbacks{ogg_archive_read, ogg_archive_seek, nullptr, ogg_archive_tell}; }

} // namespace openal
