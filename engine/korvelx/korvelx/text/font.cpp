#include "korvelx/text/font.h"

#include "korvelx/utility/text/utf8.h"

#include <atomic>

namespace kvl {

namespace {
std::atomic<int32_t> g_font_default_letter{'?'};
} // namespace

int32_t default_letter() { return g_font_default_letter.load(std::memory_order_relaxed); }

void set_default_letter(int32_t letter) { g_font_default_letter.store(letter, std::memory_order_relaxed); }

int32_t Font::text_width(const std::string& utf8) const {
    float width = 0.0f;
    const char* at = utf8.c_str();
    while (*at != '\0') {
        int32_t code = 0;
        at = utf8_decode(at, code);
        width += static_cast<float>(glyph(code).xadvance);
    }
    return static_cast<int32_t>(width);
}

} // namespace kvl
