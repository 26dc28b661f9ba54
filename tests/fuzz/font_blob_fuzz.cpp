// One compiled font blob read from the file system without its source: a
// sound blob is a font, any other is refused; then asked for glyphs and kerning.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/text/font_angelcode.h"

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view font_sources[] = {"text/", "collections/inplace", "Could not open source "};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("compiled/win32/data/fonts/f.blb", std::string(reinterpret_cast<const char*>(data), size));
    kvl_fuzz::expect_error_or_success({font_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [] {
        kvl::AngelCodeFont font("data/fonts/f.fnt", "f");
        for (int32_t code : {0, 32, 63, 65, 66, 0xFFFF, -1}) {
            (void)font.glyph(code);
            (void)font.kerning(code, 65);
        }
        (void)font.text_width("AB?");
        (void)font.face();
    });
    return 0;
}
