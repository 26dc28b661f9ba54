#include "korvelx/materials/texture_image_parsers.h"

#include "korvelx/image/dds_image_parser.h"
#include "korvelx/image/image_parser_registry.h"
#include "korvelx/image/targa_image_parser.h"

namespace kvl {

std::unique_ptr<ImageParser> create_targa_image_parser() { return std::make_unique<TargaImageParser>(); }

std::unique_ptr<ImageParser> create_dds_image_parser() { return std::make_unique<DDSImageParser>(); }

void register_texture_image_parsers() {
    register_image_parser("tga", &create_targa_image_parser);
    register_image_parser("dds", &create_dds_image_parser);
}

} // namespace kvl
