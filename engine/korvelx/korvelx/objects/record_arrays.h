#pragma once
// Arrays in object-file records: raw bytes and little-endian 16-bit words,
// read exactly or not at all.
#include "korvelx/utility/files/archive.h"

#include <cstdint>

namespace kvl {

void read_record_bytes(Archive& archive, void* destination, uint64_t length);
void write_record_bytes(Archive& archive, const void* source, uint64_t length);
void read_u16s(Archive& archive, uint16_t* values, uint64_t count);
void write_u16s(Archive& archive, const uint16_t* values, uint64_t count);

} // namespace kvl
