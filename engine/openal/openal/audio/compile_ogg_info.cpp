// The data compiler's Ogg information table: one record per Ogg wave of the
// main database, sorted by name.
#include "openal/audio/ogg_file_info.h"

#include "openal/audio/ogg_callbacks.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/shared_random.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <string>
#include <utility>

namespace openal {

namespace {

constexpr uint32_t ogg_table_capacity = 81920;

struct OggTableEntry {
    std::string name;
    OggRecord record;
};

// Quicksort by name text whose pivot comes from the engine's shared random state.
void sort_ogg_entries(std::vector<OggTableEntry>& entries, size_t first, size_t count) {
    if (count < 2) return;
    const uint32_t state = kvl::random_state() * 1664525u + 1013904223u;
    kvl::set_random_state(state);
    std::swap(entries[first], entries[first + state % count]);
    size_t smaller = 0;
    for (size_t i = 1; i < count; ++i) {
        if (std::strcmp(entries[first + i].name.c_str(), entries[first].name.c_str()) < 0)
            std::swap(entries[first + i], entries[first + 1 + smaller++]);
    }
    std::swap(entries[first], entries[first + smaller]);
    sort_ogg_entries(entries, first, smaller);
    sort_ogg_entries(entries, first + smaller + 1, count - smaller - 1);
}

OggRecord read_ogg_record(kvl::Database& database, const kvl::DatabaseEntry& entry) {
    kvl::Archive file = database.open_file(entry, "r");
    const std::string name = entry.name().to_string();
    KVL_CHECK_MSG(kvl::is_valid_archive(file), "Error reading OGG file " + name);
    OggRecord record{};
    record.file_size = file.size();
    OggVorbis_File vorbis;
    const int result = ov_open_callbacks(&file, &vorbis, nullptr, 0, archive_ogg_callbacks());
    KVL_CHECK_MSG(result == 0, "Error reading OGG file " + name);
    const vorbis_info* info = ov_info(&vorbis, -1);
    record.channels = info ? info->channels : 0;
    record.frequency = info ? static_cast<int32_t>(info->rate) : 0;
    record.total_samples = static_cast<uint64_t>(ov_pcm_total(&vorbis, -1));
    ov_clear(&vorbis);
    return record;
}

uint32_t ogg_swapped(uint32_t value, bool swap) { return swap ? __builtin_bswap32(value) : value; }

void put_ogg_u32(void* at, uint32_t value, bool swap) {
    value = ogg_swapped(value, swap);
    std::memcpy(at, &value, sizeof value);
}

void put_ogg_u64(void* at, uint64_t value, bool swap) {
    if (swap) value = __builtin_bswap64(value);
    std::memcpy(at, &value, sizeof value);
}

} // namespace

std::vector<uint8_t> compile_ogg_info(bool byte_swap) {
    kvl::inplace::Buffer buffer(OggFileInfo::TABLE_TAG, 0, ogg_table_capacity);
    auto* root = static_cast<uint8_t*>(buffer.allocate(16, 4));

    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    KVL_CHECK_MSG(database != nullptr, "The main database does not exist");
    std::vector<const kvl::DatabaseEntry*> waves;
    database->find_entries(kvl::idstring("wave"), waves, true);
    std::vector<OggTableEntry> entries;
    for (const kvl::DatabaseEntry* wave : waves)
        if (wave->extension() == kvl::idstring("ogg")) entries.push_back({wave->name().to_string(), {}});
    const uint32_t count = static_cast<uint32_t>(entries.size());

    auto* names = static_cast<uint8_t*>(buffer.allocate(size_t{count} * 4, 4));
    auto* records = static_cast<uint8_t*>(buffer.allocate(size_t{count} * sizeof(OggRecord), 8));
    size_t next = 0;
    for (const kvl::DatabaseEntry* wave : waves)
        if (wave->extension() == kvl::idstring("ogg")) entries[next++].record = read_ogg_record(*database, *wave);
    sort_ogg_entries(entries, 0, entries.size());

    // Offsets from the start of the image stand for the pointers.
    const auto offset_of = [&buffer](const void* at) {
        return static_cast<uint32_t>(static_cast<const unsigned char*>(at) - buffer.start());
    };
    for (uint32_t i = 0; i < count; ++i) {
        const std::string& name = entries[i].name;
        auto* text = static_cast<char*>(buffer.allocate(name.size() + 1, 1));
        std::memcpy(text, name.c_str(), name.size() + 1);
        put_ogg_u32(names + 4 * i, offset_of(text), byte_swap);
        uint8_t* record = records + sizeof(OggRecord) * i;
        put_ogg_u64(record, entries[i].record.file_size, byte_swap);
        put_ogg_u64(record + 8, entries[i].record.total_samples, byte_swap);
        put_ogg_u32(record + 16, static_cast<uint32_t>(entries[i].record.channels), byte_swap);
        put_ogg_u32(record + 20, static_cast<uint32_t>(entries[i].record.frequency), byte_swap);
    }
    put_ogg_u32(root, count, byte_swap);
    put_ogg_u32(root + 4, offset_of(names), byte_swap);
    put_ogg_u32(root + 8, count, byte_swap);
    put_ogg_u32(root + 12, offset_of(records), byte_swap);

    const uint32_t used = buffer.header()->size;
    buffer.header()->prepare_for_save(byte_swap);
    return std::vector<uint8_t>(buffer.start(), buffer.start() + used);
}

} // namespace openal
