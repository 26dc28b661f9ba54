#pragma once
// A test-side reader of animation blob images written straight from the
// stored byte tables (header, 44-byte root, tables of offsets, 12-byte tracks),
// independent of the engine's reader; big_endian reads a cross-compiled image.
// Also the zlib round trip of ".blb" files through plain zlib calls.
#include "animation/data/animation_file.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace animation_test {

struct ImageBytes {
    std::string bytes;
    bool big_endian = false;

    uint32_t u32(uint32_t at) const {
        if (at + 4 > bytes.size())
            throw std::out_of_range("word outside the image");
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        return big_endian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                          : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    }
    uint16_t u16(uint32_t at) const {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        return static_cast<uint16_t>(big_endian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
    }
    float f32(uint32_t at) const {
        const uint32_t word = u32(at);
        float value;
        std::memcpy(&value, &word, 4);
        return value;
    }
    std::string text(uint32_t at) const { return std::string(bytes.c_str() + at); }
};

struct ReadEvent {
    float time;
    std::string name;
    uint32_t name_offset;
};

struct ReadTrack {
    uint32_t type_id;
    uint32_t reserved;
    int32_t count;
    uint32_t track_offset;
    uint32_t keys_offset;
};

struct ReadImage {
    uint32_t tag1, tag2, base, size;
    float length;
    std::vector<std::string> bones;
    std::vector<uint32_t> bone_name_offsets;
    std::vector<ReadEvent> beats, triggers;
    std::vector<ReadTrack> positions, rotations;
};

inline ReadImage read_image(const ImageBytes& image) {
    ReadImage r;
    r.tag1 = image.u32(0);
    r.tag2 = image.u32(4);
    r.base = image.u32(8);
    r.size = image.u32(12);
    r.length = image.f32(16);
    for (uint32_t i = 0, n = image.u32(20), table = image.u32(24); i < n; ++i) {
        r.bone_name_offsets.push_back(image.u32(table + 4 * i));
        r.bones.push_back(image.text(r.bone_name_offsets.back()));
    }
    auto events = [&image](uint32_t count_at, std::vector<ReadEvent>& out) {
        for (uint32_t i = 0, n = image.u32(count_at), table = image.u32(count_at + 4); i < n; ++i)
            out.push_back({image.f32(table + 8 * i), image.text(image.u32(table + 8 * i + 4)),
                           image.u32(table + 8 * i + 4)});
    };
    events(28, r.beats);
    events(36, r.triggers);
    auto tracks = [&image](uint32_t count_at, std::vector<ReadTrack>& out) {
        for (uint32_t i = 0, n = image.u32(count_at), table = image.u32(count_at + 4); i < n; ++i) {
            const uint32_t track = image.u32(table + 8 * i + 4);
            out.push_back({image.u32(table + 8 * i), image.u32(track), static_cast<int32_t>(image.u32(track + 4)),
                           track, image.u32(track + 8)});
        }
    };
    tracks(44, r.positions);
    tracks(52, r.rotations);
    return r;
}

// The image inside a ".blb" file and the file's trailing size word, read
// little-endian, by plain zlib.
inline std::string inflate_blb(const std::string& file, uint32_t* trailing = nullptr) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.data()) + file.size() - 4;
    const uint32_t size = uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
    if (trailing)
        *trailing = size;
    std::string image(size, '\0');
    uLongf produced = size;
    if (uncompress(reinterpret_cast<Bytef*>(image.data()), &produced,
                   reinterpret_cast<const Bytef*>(file.data()), static_cast<uLong>(file.size() - 4)) != Z_OK)
        throw std::runtime_error("not a zlib stream");
    image.resize(produced);
    return image;
}

// A ".blb" file of the image bytes as they stand (for damaged images).
inline std::string deflate_blb(const std::string& image) {
    uLongf capacity = compressBound(static_cast<uLong>(image.size()));
    std::string file(capacity, '\0');
    compress(reinterpret_cast<Bytef*>(file.data()), &capacity, reinterpret_cast<const Bytef*>(image.data()),
             static_cast<uLong>(image.size()));
    file.resize(capacity);
    const uint32_t size = static_cast<uint32_t>(image.size());
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<char>(size >> (8 * i)));
    return file;
}

// The ".blb" file that save_blob writes for the image.
inline std::string saved_blb(const kvl::inplace::Blob& blob, bool swap) {
    auto* store = new kvl::MemoryDataStore;
    kvl::Archive out("saved.blb", store, 0, 0, true);
    save_blob(blob, out, swap);
    return std::string(reinterpret_cast<const char*>(store->data()), store->size());
}

} // namespace animation_test
