#pragma once
// OggFileInfo: what an Ogg stream must know before it plays (file size,
// length, channels, rate), for every Ogg wave of the project, from the table
// "db/ogg_info.dat" that the data compiler builds.
#include "korvelx/collections/inplace.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace openal {

struct OggRecord {
    uint64_t file_size;
    // Samples per channel of the whole stream.
    uint64_t total_samples;
    int32_t channels;
    int32_t frequency;
};
static_assert(sizeof(OggRecord) == 24, "the record is part of the table's format");

class OggFileInfo : public kvl::Singleton<OggFileInfo> {
public:
    static constexpr const char* TABLE_FILE = "db/ogg_info.dat";
    static constexpr uint32_t TABLE_TAG = 0x3EE6328F;

    // Loads the compiled table; a missing one is an internal error, and one
    // whose counts or offsets leave its used bytes is refused.
    OggFileInfo();
    ~OggFileInfo();

    // The record of a wave name; raises "Key not found" for a name the table lacks.
    OggRecord find(const std::string& name) const;
    uint32_t size() const { return _count; }

private:
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(_blob->data()); }
    const char* name_at(uint32_t index) const;

    std::unique_ptr<kvl::inplace::Blob> _blob;
    uint32_t _count = 0;
    uint32_t _names = 0;
    uint32_t _records = 0;
};

// The table of the main database's Ogg waves, in the bytes of the file; with
// byte_swap, for a machine of the other byte order.
std::vector<uint8_t> compile_ogg_info(bool byte_swap);

} // namespace openal
