#pragma once
// Fields of object-file records: 32-bit words and floats, little-endian
// whatever the host, read exactly or not at all.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace kvl {

uint32_t read_u32(Archive& archive);
void write_u32(Archive& archive, uint32_t value);
float read_f32(Archive& archive);
void write_f32(Archive& archive, float value);
// count floats in one read or write.
void read_f32s(Archive& archive, float* values, uint32_t count);
void write_f32s(Archive& archive, const float* values, uint32_t count);
Vector3 read_vector3(Archive& archive);
void write_vector3(Archive& archive, const Vector3& value);
// Sixteen floats, row by row.
void read_matrix4(Archive& archive, Matrix4& matrix);
void write_matrix4(Archive& archive, const Matrix4& matrix);
// Moves the position on by count bytes, which must be there.
void skip_bytes(Archive& archive, uint32_t count);

} // namespace kvl
