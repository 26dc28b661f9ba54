#pragma once
// The font step of the data compiler: AngelCode sources become the blobs
// that running fonts read.
#include "datacompiler/steps.h"

namespace datacompiler {

// The blob image of one ".fnt" source.
Bytes compile_font(kvl::Archive& source, bool byte_swap);

// Installs compile_font as the font converter, keeping the other steps.
void install_font_step();

} // namespace datacompiler
