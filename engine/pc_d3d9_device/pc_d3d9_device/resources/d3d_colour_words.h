#pragma once
// Unit vectors to colour words in bulk, by the rule of b(): four vertices at a time on
// the vector unit (two to a 256-bit register where the processor has AVX2, else on
// SSE2 registers, which every x86-64 processor has).
#include "korvelx/geometry/vertex_stream.h"

#include <cstdint>

namespace kvl::wd3d {

// Encodes count float3 (components 3) or float4 (components 4) unit vectors of from
// into the colour words of to: bits 16-23 b(x), 8-15 b(y), 0-7 b(z), 24-31 b(w) or 0.
void encode_colour_words(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                         uint32_t count, uint32_t components);
// The two ways encode_colour_words() may take: AVX2 only when vector_unit_avx2().
void colour_words_portable(const vertexstream::channel_base& to, const vertexstream::channel_base& from,
                           uint32_t count, uint32_t components);
void colour_words_avx2(const vertexstream::channel_base& to, const vertexstream::channel_base& from, uint32_t count,
                       uint32_t components);

} // namespace kvl::wd3d
