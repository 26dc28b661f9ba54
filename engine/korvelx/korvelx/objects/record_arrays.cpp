#include "korvelx/objects/record_arrays.h"

#include <algorithm>
#include <stdexcept>

namespace kvl {

namespace {

constexpr uint32_t chunk = 1u << 20;
constexpr uint32_t word_chunk = 256;

} // namespace

void read_record_bytes(Archive& archive, void* destination, uint64_t length) {
    auto* out = static_cast<unsigned char*>(destination);
    while (length) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, chunk));
        if (archive.checked_read(out, n) != n)
            throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() +
                                   "'");
        out += n;
        length -= n;
    }
}

void write_record_bytes(Archive& archive, const void* source, uint64_t length) {
    const auto* in = static_cast<const unsigned char*>(source);
    while (length) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, chunk));
        archive.checked_write(in, n);
        in += n;
        length -= n;
    }
}

void read_u16s(Archive& archive, uint16_t* values, uint64_t count) {
    unsigned char bytes[2 * word_chunk];
    while (count) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, word_chunk));
        read_record_bytes(archive, bytes, 2u * n);
        for (uint32_t i = 0; i < n; ++i)
            values[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        values += n;
        count -= n;
    }
}

void write_u16s(Archive& archive, const uint16_t* values, uint64_t count) {
    unsigned char bytes[2 * word_chunk];
    while (count) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, word_chunk));
        for (uint32_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(values[i]);
            bytes[2 * i + 1] = static_cast<unsigned char>(values[i] >> 8);
        }
        archive.checked_write(bytes, 2u * n);
        values += n;
        count -= n;
    }
}

} // namespace kvl
