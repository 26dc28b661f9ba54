#pragma once
// One-shot zlib compression of whole buffers: the engine's compressed-block
// format is a zlib stream followed by the uncompressed length as a 32-bit
// little-endian number. No state is shared, so any thread may call these.
#include <cstdint>

namespace kvl::compression {

// Packs length bytes of source into destination at zlib's default level and
// appends the length. Returns the bytes written (stream + 4). Fails the
// engine's check when the result does not fit with more than 4 bytes to spare.
uint32_t deflate(void* destination, uint32_t capacity, const void* source, uint32_t length);

// Unpacks a whole compressed block (trailer included; it is never decoded)
// into exactly capacity bytes. Returns 0; failures, a stream that holds fewer
// bytes than capacity among them, are logged and fail the engine's check.
uint32_t inflate(void* destination, uint32_t capacity, const void* source, uint32_t length);

// The 32-bit little-endian word just before buffer + length: a block's
// uncompressed length.
uint32_t trailing_length(const void* buffer, uint32_t length);

} // namespace kvl::compression
