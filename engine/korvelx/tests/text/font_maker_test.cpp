// ".abc" glyph tables: versions 4 and 5, an unknown version and the texture
// size that version 5 estimates.
#include "korvelx/text/font_maker.h"
#include "korvelx/utility/log.h"

#include "failure_text.h"
#include "font_files.h"

#include <gtest/gtest.h>

namespace {

using kvl::FontMakerFont;
using kvl_test::AbcGlyph;
using kvl_test::FontFolder;

TEST(FontMakerFont, Version4CoversItsRunOfCodesWithTruncatedRectangles) {
    FontFolder files;
    std::vector<AbcGlyph> glyphs(95, AbcGlyph{0.0f, 0.0f, 0.0f, 0.0f, 0, 5});
    glyphs[0] = {0.25f, 0.5f, 0.2999f, 0.5999f, 0, 9}; // code 32
    glyphs[31] = {0.0f, 0.0f, 0.1f, 0.1f, 0, 4};       // code 63 "?"
    files.write("f.abc", kvl_test::abc_version4(14, 200, 100, 32, glyphs));
    FontMakerFont font("f.abc", "f");
    EXPECT_EQ(font.size(), 14);
    EXPECT_EQ(font.line_height(), 14);
    EXPECT_EQ(font.texture_width(0), 200);
    EXPECT_EQ(font.texture_height(0), 100);
    for (int32_t code = 0; code < 200; ++code)
        EXPECT_EQ(font.has_glyph(code), code >= 32 && code <= 126) << code;
    const kvl::Glyph space = font.glyph(32);
    EXPECT_EQ(space.x, 50);
    EXPECT_EQ(space.y, 50);
    EXPECT_EQ(space.width, 9) << "200 x 0.0499 truncated";
    EXPECT_EQ(space.height, 9);
    EXPECT_EQ(space.xadvance, 9);
    EXPECT_EQ(font.glyph(127).xadvance, 4) << "missing code falls back to '?'";
    EXPECT_EQ(font.kerning('A', 'V'), 0);
    EXPECT_EQ(font.text_width("  "), 18);
}

// The scripts' default letter stands in for a missing character.
TEST(FontMakerFont, AMissingCodeTakesTheDefaultLetter) {
    FontFolder files;
    std::vector<AbcGlyph> glyphs(95, AbcGlyph{0.0f, 0.0f, 0.0f, 0.0f, 0, 5});
    glyphs[0] = {0.0f, 0.0f, 0.1f, 0.1f, 0, 9};  // code 32
    glyphs[31] = {0.0f, 0.0f, 0.1f, 0.1f, 0, 4}; // code 63 "?"
    glyphs[33] = {0.0f, 0.0f, 0.1f, 0.1f, 0, 7}; // code 65 "A"
    files.write("f.abc", kvl_test::abc_version4(14, 200, 100, 32, glyphs));
    FontMakerFont font("f.abc", "f");
    const struct {
        int32_t letter;
        uint8_t xadvance;
    } cases[] = {{'A', 7}, {' ', 9}, {'?', 4}};
    for (const auto& c : cases) {
        kvl::set_default_letter(c.letter);
        EXPECT_EQ(font.glyph(127).xadvance, c.xadvance) << c.letter;
    }
    kvl::set_default_letter('?');
}

TEST(FontMakerFont, Version5MapsCodesAndEstimatesItsTextureSize) {
    FontFolder files;
    // Glyphs 32 px wide span 32 / 512 of u; glyphs as tall as the 20 px font span
    // 20 / 1024 of v: the texture is 512 x 1024.
    std::vector<AbcGlyph> glyphs = {{0.0f, 0.0f, 0.0625f, 0.01953125f, 32, 3},
                                    {0.5f, 0.25f, 0.5625f, 0.26953125f, 32, 17},
                                    {0.125f, 0.5f, 0.1875f, 0.51953125f, 32, 300}};
    std::vector<uint16_t> codes(70, 0);
    codes[65] = 1;
    codes[66] = 2;
    codes[67] = 9; // past the glyph list
    files.write("f.abc", kvl_test::abc_version5(20.7f, 24.9f, codes, glyphs));
    FontMakerFont font("f.abc", "f");
    EXPECT_EQ(font.size(), 20);
    EXPECT_EQ(font.line_height(), 24);
    EXPECT_EQ(font.texture_width(0), 512);
    EXPECT_EQ(font.texture_height(0), 1024);
    const kvl::Glyph a = font.glyph('A');
    EXPECT_EQ(a.x, 256);
    EXPECT_EQ(a.y, 256);
    EXPECT_EQ(a.width, 32);
    EXPECT_EQ(a.height, 20);
    EXPECT_EQ(a.xadvance, 17);
    EXPECT_EQ(font.glyph('B').xadvance, 300 & 0xFF) << "the advance's low byte";
    EXPECT_TRUE(font.has_glyph('C'));
    EXPECT_EQ(font.glyph('C').xadvance, 1) << "an entry past the list answers the default glyph";
    EXPECT_EQ(font.glyph('Z').xadvance, 3) << "no '?': glyph 0, reached only as the last fallback";
    EXPECT_FALSE(font.has_glyph(0));
}

TEST(FontMakerFont, DegenerateFilesKeepTheDefaults) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t size;
        bool logs_unknown;
    };
    const std::vector<AbcGlyph> zero_width = {{0.1f, 0.1f, 0.1f, 0.2f, 0, 3}};
    const Case cases[] = {
        {"version 6", kvl_test::Bytes().put<uint32_t>(6).put<float>(30.0f).text, 12, true},
        {"version 5 without glyphs", kvl_test::abc_version5(16.0f, 18.0f, {0, 0}, {}), 16, false},
        {"version 5 of zero widths", kvl_test::abc_version5(16.0f, 18.0f, {0, 0}, zero_width), 16, false},
    };
    for (const Case& c : cases) {
        FontFolder files;
        files.write("f.abc", c.bytes);
        kvl::LogCapture log;
        FontMakerFont font("f.abc", "f");
        EXPECT_EQ(font.size(), c.size) << c.what;
        EXPECT_EQ(font.texture_width(0), 256) << c.what;
        EXPECT_EQ(font.texture_height(0), 256) << c.what;
        EXPECT_EQ(log.contains("ERR", "font file f.abc has unknown version number"), c.logs_unknown) << c.what;
        EXPECT_EQ(font.glyph('A').xadvance, font.glyphs().empty() ? 1 : 3) << c.what;
        EXPECT_EQ(font.text_width("A"), font.glyphs().empty() ? 1 : 3) << c.what;
    }
    FontFolder files;
    files.write("f.abc", kvl_test::Bytes().put<uint32_t>(6).text);
    FontMakerFont six("f.abc", "f");
    EXPECT_EQ(six.line_height(), 1);
    EXPECT_TRUE(six.glyphs().empty());
}

TEST(FontMakerFont, MissingAndTruncatedFilesFail) {
    FontFolder files;
    EXPECT_EQ(kvl_test::failure_of([] { FontMakerFont font("none.abc", "n"); }),
              "[FontMakerFont]Cant find abc file (none.abc)");
    std::string cut = kvl_test::abc_version4(14, 200, 100, 32, std::vector<AbcGlyph>(3));
    cut.resize(cut.size() - 5);
    files.write("cut.abc", cut);
    EXPECT_NE(kvl_test::failure_of([] { FontMakerFont font("cut.abc", "c"); }), "no failure");
}

} // namespace
