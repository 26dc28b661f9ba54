// Targa files: the header read, then the pixels (and palette) produced into a
// few targets, resampled and converted. Damaged files must be refused by an
// exception, never read outside the file or write outside a destination.
#include "image_fuzz_support.h"

#include "korvelx/image/targa_image_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl::TargaImageParser parser(kvl_fuzz::image_archive(data, size, "fuzz.tga"));
    bool opened = false;
    const kvl_fuzz::Sources image = {kvl_fuzz::image_sources, kvl_fuzz::archive_sources};
    kvl_fuzz::expect_error_or_success<kvl::ImageParserException>(image, [&] {
        parser.open();
        opened = true;
    });
    if (opened)
        kvl_fuzz::produce_targets(parser);
    return 0;
}
