#pragma once
// Read-backs of render targets into engine memory (screenshots and read_texture).
#include <cstdint>

namespace kvl::wd3d {

// Copies rows of row_bytes each from locked memory whose rows lie pitch bytes apart
// into tightly packed destination rows. A surface's pitch may be wider than its pixels,
// so the rows are never copied as one block; no more than pitch bytes of a row are read.
void copy_locked_rows(void* destination, const void* source, uint32_t pitch, uint32_t row_bytes, uint32_t rows);

} // namespace kvl::wd3d
