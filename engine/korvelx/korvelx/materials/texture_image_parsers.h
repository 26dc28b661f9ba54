#pragma once
// The image parsers that textures read their files with, by file extension.
#include "korvelx/image/image_parser.h"

#include <memory>

namespace kvl {

std::unique_ptr<ImageParser> create_targa_image_parser();
std::unique_ptr<ImageParser> create_dds_image_parser();

// Enters both creators in the image-parser table under "tga" and "dds".
void register_texture_image_parsers();

} // namespace kvl
