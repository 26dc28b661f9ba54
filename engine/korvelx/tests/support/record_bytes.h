#pragma once
// Test-side records: little-endian words and floats appended to a byte string,
// and bounded archives over such strings (the size bound is what a reader sees
// as the end of a record).
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace kvl_test {

struct RecordBytes {
    std::string bytes;

    RecordBytes& u32(uint32_t v) {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    RecordBytes& f32(float v) {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    RecordBytes& floats(std::initializer_list<float> values) {
        for (float v : values)
            f32(v);
        return *this;
    }
    RecordBytes& text(const std::string& s) {
        bytes.append(s);
        bytes.push_back('\0');
        return *this;
    }
};

// Little-endian words as a byte string.
inline std::string words(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values)
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<char>(v >> (8 * b)));
    return out;
}

// One little-endian word as a byte string.
inline std::string u32(uint32_t value) { return words({value}); }

// Appends one little-endian word.
inline void put_u32(std::string& out, uint32_t value) { out += u32(value); }

inline kvl::Archive archive_over(const std::string& bytes, const std::string& name = "record.bin") {
    auto* store = new kvl::MemoryDataStore;
    if (!bytes.empty())
        store->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return kvl::Archive(name, store, 0, bytes.size(), false);
}

// A growing archive to save into, and the bytes saved so far.
inline kvl::Archive growing_archive() { return kvl::Archive("saved.bin", new kvl::MemoryDataStore, 0, 0, true); }

inline std::string bytes_of(const kvl::Archive& archive) {
    const auto* store = static_cast<const kvl::MemoryDataStore*>(archive.store().get());
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(store->size()));
}

} // namespace kvl_test
