// One ".fnt" font source without its blob: the font compiles it, as the game
// does when the source is newer, and is asked for glyphs and kerning. The
// source is also compiled for the other byte order, as the data compiler may.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/text/font_angelcode.h"

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view font_sources[] = {"text/"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("data/fonts/f.fnt", std::string(reinterpret_cast<const char*>(data), size));
    kvl_fuzz::expect_error_or_success({font_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [] {
        kvl::AngelCodeFont font("data/fonts/f.fnt", "f");
        for (int32_t code : {0, 32, 63, 65, 66, 0xFFFF, -1}) {
            (void)font.glyph(code);
            (void)font.kerning(code, 65);
        }
        (void)font.text_width("AB?");
        (void)font.face();
    });
    kvl_fuzz::expect_error_or_success({font_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::Archive source = files.open("data/fonts/f.fnt", "r", "", 0);
        (void)kvl::AngelCodeFont::compile(source, true);
    });
    return 0;
}
