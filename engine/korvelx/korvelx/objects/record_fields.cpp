#include "korvelx/objects/record_fields.h"

#include "korvelx/utility/files/little_endian.h"

namespace kvl {

uint32_t read_u32(Archive& archive) { return read_u32_le(archive); }

void write_u32(Archive& archive, uint32_t value) { write_u32_le(archive, value); }

float read_f32(Archive& archive) { return read_float_le(archive); }

void write_f32(Archive& archive, float value) { write_float_le(archive, value); }

void read_f32s(Archive& archive, float* values, uint32_t count) { read_floats_le(archive, values, count); }

void write_f32s(Archive& archive, const float* values, uint32_t count) { write_floats_le(archive, values, count); }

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
