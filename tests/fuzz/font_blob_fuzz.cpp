// One compiled font blob read from the file system without its source: a
// sound blob is a font, any other is refused; then asked for glyphs and kerning.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/text/font_angelcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("compiled/win32/data/fonts/f.blb", std::string(reinterpret_cast<const char*>(data), size));
    kvl_fuzz::expect_error_or_success({"text/", "config/", "utility/xml_", "utility/archive.cpp", "utility/little_endian.cpp", "utility/memory_datastore.cpp"}, [] {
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
