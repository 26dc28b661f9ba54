// One ".abc" glyph table read from the file system, then asked for glyphs.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/text/font_maker.h"

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view font_sources[] = {"text/"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("data/fonts/f.abc", std::string(reinterpret_cast<const char*>(data), size));
    kvl_fuzz::expect_error_or_success({font_sources, kvl_fuzz::archive_sources}, [] {
        kvl::FontMakerFont font("data/fonts/f.abc", "f");
        for (int32_t code : {0, 32, 63, 65, 0x7F, 0xFFFF, -1})
            (void)font.glyph(code);
        (void)font.text_width("A? z");
    });
    return 0;
}
