#include "openal/audio/ogg_file_info.h"

#include "korvelx/collections/inplace_compile.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/error.h"

#include <cstring>

namespace openal {

namespace {

// The table's root follows the header: count, name array, count, record array.
constexpr uint32_t ogg_root_offset = 16;
constexpr uint32_t ogg_root_bytes = 16;

uint32_t ogg_table_u32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A missing table would be compiled anew: at run time there is no compiler
// for it.
[[noreturn]] void ogg_table_not_compiled() {
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                             "Internal error, ogg file should have been compiled already");
}

std::unique_ptr<kvl::inplace::Blob> load_ogg_table(const std::string& path) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files || !files->exists(path)) ogg_table_not_compiled();
    std::unique_ptr<kvl::inplace::Blob> blob = kvl::inplace::open_blob(path);
    kvl::inplace::Header header{};
    if (blob->size() >= sizeof header) std::memcpy(&header, blob->data(), sizeof header);
    // There but not whole: cut short, grown, or not this table at all.
    const std::string damaged = "Damaged Ogg information table " + path + ": ";
    KVL_CHECK_MSG(blob->size() >= sizeof header && header.tag1 == OggFileInfo::TABLE_TAG && header.tag2 == 0,
                  damaged + "no table header");
    KVL_CHECK_MSG(header.size == blob->size(), damaged + std::to_string(blob->size()) + " bytes where its header says " +
                                                   std::to_string(header.size));
    return blob;
}

} // namespace

OggFileInfo::OggFileInfo() {
    register_instance(this);
    const std::string path = kvl::inplace::blob_file_name(TABLE_FILE, 0);
    _blob = load_ogg_table(path);
    const uint32_t used = _blob->size();
    const std::string refused = "Damaged Ogg information table " + path;
    KVL_CHECK_MSG(used >= ogg_root_offset + ogg_root_bytes, refused);
    const uint32_t count = ogg_table_u32(bytes() + ogg_root_offset);
    const uint32_t names = ogg_table_u32(bytes() + ogg_root_offset + 4);
    const uint32_t records = ogg_table_u32(bytes() + ogg_root_offset + 12);
    // Every count and offset stays inside the used bytes: the table is read
    // as it lies, so one that points past them would read past the blob.
    KVL_CHECK_MSG(ogg_table_u32(bytes() + ogg_root_offset + 8) == count, refused);
    if (count > 0) {
        KVL_CHECK_MSG(kvl::inplace::blob_range_inside(*_blob, names, count, 4, 4), refused);
        KVL_CHECK_MSG(kvl::inplace::blob_range_inside(*_blob, records, count, sizeof(OggRecord), 8), refused);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t text = ogg_table_u32(bytes() + names + 4 * i);
            KVL_CHECK_MSG(text >= ogg_root_offset && text < used &&
                              std::memchr(bytes() + text, 0, used - text) != nullptr,
                          refused);
        }
    }
    _count = count;
    _names = names;
    _records = records;
}

OggFileInfo::~OggFileInfo() = default;

const char* OggFileInfo::name_at(uint32_t index) const {
    return reinterpret_cast<const char*>(bytes() + ogg_table_u32(bytes() + _names + 4 * index));
}

OggRecord OggFileInfo::find(const std::string& name) const {
    uint32_t low = 0;
    uint32_t high = _count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(name_at(middle), name.c_str());
        if (order == 0) {
            OggRecord record;
            std::memcpy(&record, bytes() + _records + sizeof(OggRecord) * middle, sizeof record);
            return record;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "index != -1", "Key not found");
}

} // namespace openal
