#include "korvelx/objects/record_fields.h"

#include "korvelx/utility/files/little_endian.h"

#include <bit>
#include <stdexcept>

namespace kvl {

namespace {

constexpr uint32_t chunk_floats = 16;

uint32_t word_of(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void put_word(unsigned char* bytes, uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

uint32_t read_u32(Archive& archive) { return read_u32_le(archive); }

void write_u32(Archive& archive, uint32_t value) { write_u32_le(archive, value); }

float read_f32(Archive& archive) { return read_float_le(archive); }

void write_f32(Archive& archive, float value) { write_float_le(archive, value); }

void read_f32s(Archive& archive, float* values, uint32_t count) {
    unsigned char bytes[4 * chunk_floats];
    while (count) {
        const uint32_t n = count < chunk_floats ? count : chunk_floats;
        read_exact(archive, bytes, 4 * n);
        for (uint32_t i = 0; i < n; ++i)
            values[i] = std::bit_cast<float>(word_of(bytes + 4 * i));
        values += n;
        count -= n;
    }
}

void write_f32s(Archive& archive, const float* values, uint32_t count) {
    unsigned char bytes[4 * chunk_floats];
    while (count) {
        const uint32_t n = count < chunk_floats ? count : chunk_floats;
        for (uint32_t i = 0; i < n; ++i)
            put_word(bytes + 4 * i, std::bit_cast<uint32_t>(values[i]));
        archive.checked_write(bytes, 4 * n);
        values += n;
        count -= n;
    }
}

Vector3 read_vector3(Archive& archive) {
    float v[3];
    read_f32s(archive, v, 3);
    return {v[0], v[1], v[2]};
}

void write_vector3(Archive& archive, const Vector3& value) {
    const float v[3] = {value.x, value.y, value.z};
    write_f32s(archive, v, 3);
}

void read_matrix4(Archive& archive, Matrix4& matrix) { read_f32s(archive, &matrix.m[0][0], 16); }

void write_matrix4(Archive& archive, const Matrix4& matrix) { write_f32s(archive, &matrix.m[0][0], 16); }

void skip_bytes(Archive& archive, uint32_t count) {
    unsigned char bytes[64];
    while (count) {
        const uint32_t n = count < sizeof bytes ? count : static_cast<uint32_t>(sizeof bytes);
        read_exact(archive, bytes, n);
        count -= n;
    }
}

} // namespace kvl
