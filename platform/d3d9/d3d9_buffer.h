#pragma once
// The D3DX buffer: a block of bytes with a reference count.
#include "platform/d3d9/d3d9.h"

#include <string>

namespace d3d9 {

// A buffer holding text and its terminating zero (shader info logs).
ID3DXBuffer* make_text_buffer(const std::string& text);

} // namespace d3d9
