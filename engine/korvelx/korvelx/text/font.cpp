#include "korvelx/text/font.h"

#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/utility/text/utf8.h"

#include <atomic>

namespace kvl {

namespace {
std::atomic<int32_t> g_font_default_letter{'?'};

// Answers every texture variable with the font's page.
class FontPageSource : public CustomSP {
public:
    explicit FontPageSource(const Font& font) : _font(font) {}
    uint32_t variable_type(idstring) override { return VARIABLE_TEXTURE; }
    const Texture* texture(idstring) override { return _font.texture(0); }

private:
    const Font& _font;
};
} // namespace

Font::Font() = default;
Font::~Font() = default;
Font::Font(const Font&) {}
Font& Font::operator=(const Font&) { return *this; }

CustomSP* Font::custom_source() {
    if (num_textures() != 1)
        return nullptr;
    if (!_page_source)
        _page_source = std::make_unique<FontPageSource>(*this);
    return _page_source.get();
}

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
