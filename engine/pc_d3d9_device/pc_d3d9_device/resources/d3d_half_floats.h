#pragma once
// Half floats in bulk, by the rule of half(): eight values at a time on the vector
// unit (F16C where the processor has it, plain integer lanes elsewhere); a group
// holding a value outside the one-add range goes through half() value by value.
#include "korvelx/geometry/vertex_stream.h"

#include <cstddef>
#include <cstdint>

namespace kvl::wd3d {

// Encodes count floats into count halves.
void halves(const float* in, uint16_t* out, size_t count);
// The two ways halves() may take: F16C only when vector_unit_avx2_f16c() says so.
void halves_portable(const float* in, uint16_t* out, size_t count);
void halves_f16c(const float* in, uint16_t* out, size_t count);

// Encodes count float2 elements of from into the FLOAT16_2 elements of to (u in the low half),
// four vertices to a group.
void encode_half_pairs(const vertexstream::channel_base& to, const vertexstream::channel_base& from, uint32_t count);
// The two ways encode_half_pairs() may take, as for halves().
void half_pairs_portable(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                         uint32_t count);
void half_pairs_f16c(const vertexstream::channel_base& to, const vertexstream::channel_base& from, uint32_t count);

} // namespace kvl::wd3d
