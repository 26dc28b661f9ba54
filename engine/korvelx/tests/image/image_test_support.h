#pragma once
// What the image tests share: fixture bytes, archives over bytes in memory,
// and the registration of the two file parsers.
#include "korvelx/image/dds_image_parser.h"
#include "korvelx/image/image_parser_registry.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/materials/texture_image_parsers.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace kvl_test {

inline std::string image_fixture(const std::string& name) {
    std::ifstream in(std::string(KVL_TEST_DATA_DIR) + "/image/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A bounded archive over a copy of the bytes, as a file system's open gives.
inline kvl::Archive memory_archive(const std::string& bytes, const std::string& name = "test.bin") {
    void* copy = ::operator new(bytes.size() ? bytes.size() : 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    auto* store = new kvl::ConstMemoryDataStore(copy, static_cast<uint32_t>(bytes.size()), true);
    return kvl::Archive(name, store, 0, bytes.size(), false);
}

// An empty growable archive to write into; its bytes are read back with stored_bytes.
inline kvl::Archive writable_archive(const std::string& name) {
    return kvl::Archive(name, new kvl::MemoryDataStore(), 0, 0, true);
}

inline std::string stored_bytes(const kvl::Archive& archive) {
    auto* store = static_cast<kvl::MemoryDataStore*>(archive.store().get());
    return std::string(reinterpret_cast<const char*>(store->data()), store->size());
}


inline void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

inline kvl::ImageFormat image_format(kvl::PixelFormat pixel_format, uint32_t width, uint32_t height) {
    kvl::ImageFormat format;
    format.pixel_format = pixel_format;
    format.width = width;
    format.height = height;
    return format;
}

} // namespace kvl_test
