// DDS files: the header read, then one level of every face produced into a
// few targets. Damaged files must be refused by an exception, never read
// outside the file or write outside a destination.
#include "image_fuzz_support.h"

#include "korvelx/image/dds_image_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl::DDSImageParser parser(kvl_fuzz::image_archive(data, size, "fuzz.dds"));
    bool opened = false;
    const kvl_fuzz::Sources image = {kvl_fuzz::image_sources, kvl_fuzz::archive_sources};
    kvl_fuzz::expect_error_or_success<kvl::ImageParserException>(image, [&] {
        parser.open();
        opened = true;
    });
    if (!opened)
        return 0;
    for (uint32_t face = 0; face < parser.face_count(); ++face) {
        parser.select_face(face);
        kvl_fuzz::produce_targets(parser);
    }
    return 0;
}
