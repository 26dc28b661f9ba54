#include "korvelx/utility/xml/xml_string_table.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/little_endian.h"

#include <stdexcept>

namespace kvl {

StringTable::StringTable(uint32_t ref_bytes) { set_ref_bytes(ref_bytes); }

void StringTable::set_ref_bytes(uint32_t ref_bytes) {
    KVL_CHECK(ref_bytes>=2 && ref_bytes<=4);
    _ref_bytes = ref_bytes;
}

uint32_t StringTable::index_of(const std::string& text) {
    auto found = _index.find(text);
    if (found != _index.end())
        return found->second;
    const uint32_t index = static_cast<uint32_t>(_entries.size());
    _entries.push_back(Entry{text});
    _index.emplace(text, index);
    return index;
}

uint32_t StringTable::index_of(idstring name) {
    const uint32_t index = index_of(name.to_string());
    _entries[index].name = name;
    return index;
}

idstring StringTable::idstring_at(uint32_t i) {
    Entry& entry = _entries.at(i);
    if (entry.name.is_null())
        entry.name = idstring::from_string(entry.text);
    return entry.name;
}

void StringTable::write(Archive& archive) const {
    write_u32_le(archive, static_cast<uint32_t>(_entries.size()));
    for (const Entry& entry : _entries)
        archive.checked_write(entry.text.c_str(), static_cast<uint32_t>(entry.text.size() + 1));
}

void StringTable::read(Archive& archive) {
    const uint32_t count = read_u32_le(archive);
    // Every text takes at least its terminating byte.
    if (!count_fits(archive, count, 1))
        throw std::range_error("String table of " + archive.name() + " holds " + std::to_string(count) +
                               " texts but only " + std::to_string(bytes_left(archive)) + " bytes remain");
    _entries.reserve(_entries.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        if (archive.position() >= archive.size())
            throw std::range_error("String table of " + archive.name() + " ends early");
        Entry entry;
        archive.read_string(entry.text);
        _entries.push_back(std::move(entry));
    }
}

void StringTable::write_index(Archive& archive, uint32_t value) const {
    const int64_t index = value;
    switch (_ref_bytes) {
    case 2: {
        KVL_CHECK(index>=0 && index<=65535);
        const unsigned char bytes[2] = {static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8)};
        archive.checked_write(bytes, 2);
        break;
    }
    case 3: {
        // Three bytes hold 24 bits; a larger index would come back as another text.
        KVL_CHECK(index>=0 && index<=0xFFFFFF);
        const unsigned char bytes[3] = {static_cast<unsigned char>(index >> 16), static_cast<unsigned char>(index),
                                        static_cast<unsigned char>(index >> 8)};
        archive.checked_write(bytes, 3);
        break;
    }
    default:
        write_u32_le(archive, index);
        break;
    }
}

uint32_t StringTable::read_index(Archive& archive) const {
    unsigned char bytes[4] = {};
    switch (_ref_bytes) {
    case 2:
        archive.checked_read(bytes, 2);
        return bytes[0] | (bytes[1] << 8);
    case 3:
        archive.checked_read(bytes, 3);
        return (bytes[0] << 16) | bytes[1] | (bytes[2] << 8);
    case 4:
        return read_u32_le(archive);
    default:
        return 0;
    }
}

} // namespace kvl
