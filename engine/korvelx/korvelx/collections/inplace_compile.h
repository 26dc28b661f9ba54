#pragma once
// Compiled in-place data kept beside its source: the blob is read in one
// piece when it is current, and rebuilt from the source when it is missing,
// older than the source, of another version or damaged.
#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/archive.h"

#include <functional>
#include <memory>
#include <string>

namespace kvl::inplace {

// Builds the buffer image of a source; byte_swap builds for the other byte order.
using CompileStep = std::function<std::unique_ptr<Buffer>(Archive& source, bool byte_swap)>;
// Whether a blob read from disk may be used: every offset and count inside it.
using BlobCheck = std::function<bool(const Blob& blob)>;

// The blob of source (compiled on demand, through the virtual file system),
// owned by the caller. A blob of another version word, or one that check
// refuses, is rebuilt; without a source that fails with "Could not open source ".
std::unique_ptr<Blob> load_or_compile(const std::string& source, uint32_t version, const CompileStep& compile,
                                      const BlobCheck& check = {});

// Whether [offset, offset + count × element_size) lies inside the blob's used
// bytes at the alignment.
bool blob_range_inside(const Blob& blob, uint32_t offset, uint32_t count, uint32_t element_size,
                       uint32_t alignment);

} // namespace kvl::inplace
