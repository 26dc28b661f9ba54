// AngelCode fonts: the compiled blob's layout, when it is rebuilt, and the
// glyph, kerning and fallback queries.
#include "korvelx/text/font_angelcode.h"
#include "korvelx/utility/log.h"

#include "failure_text.h"
#include "font_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kvl::AngelCodeFont;
using kvl_test::FontFolder;

const char* const fnt_path = "data/fonts/a.fnt";
const char* const blb_path = "compiled/win32/data/fonts/a.blb";

uint32_t word_at(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

std::string fnt_with(const std::string& body) { return "<font>" + body + "</font>"; }

TEST(AngelCodeFont, BlobHeaderRootAndArraysFollowTheLayout) {
    FontFolder files;
    files.write(fnt_path, kvl_test::small_fnt);
    AngelCodeFont font(fnt_path, "a");
    const std::string blob = files.read(blb_path);
    ASSERT_EQ(blob.size(), 166u);
    // header: tag, version, base, used size
    EXPECT_EQ(word_at(blob, 0), 0xE5BDD873u);
    EXPECT_EQ(word_at(blob, 4), 0u);
    EXPECT_EQ(word_at(blob, 8), 0u);
    EXPECT_EQ(word_at(blob, 12), 166u);
    // root: counts and offsets of glyphs (2-aligned), ids, indices, pairs, amounts, face
    const uint32_t root[] = {3, 80, 3, 112, 3, 124, 2, 136, 2, 152, 160, 16, 128, 64, 15, 19};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(word_at(blob, 16 + 4 * i), root[i]) << "root word " << i;
    EXPECT_EQ(word_at(blob, 112), 63u) << "ids sorted";
    EXPECT_EQ(word_at(blob, 116), 65u);
    EXPECT_EQ(word_at(blob, 120), 66u);
    EXPECT_EQ(word_at(blob, 124), 1u) << "each index moved with its id";
    EXPECT_EQ(word_at(blob, 128), 2u);
    EXPECT_EQ(word_at(blob, 132), 0u);
    EXPECT_EQ(word_at(blob, 136), 65u) << "pairs sorted by first code";
    EXPECT_EQ(static_cast<int32_t>(word_at(blob, 152)), -1) << "amounts moved with their pairs";
    EXPECT_EQ(blob.substr(160), std::string("Arial", 6));
    // glyph 0 is the first "chars" child: x 10, y 20 at bytes 6 and 8
    const unsigned char g0[10] = {0, 7, 9, 8, 0xFF, 2, 10, 0, 20, 0};
    EXPECT_EQ(std::memcmp(blob.data() + 80, g0, 10), 0);

    EXPECT_EQ(font.size(), 16);
    EXPECT_EQ(font.line_height(), 19);
    EXPECT_EQ(font.texture_width(3), 128);
    EXPECT_EQ(font.texture_height(0), 64);
    EXPECT_EQ(font.num_textures(), 1);
    EXPECT_EQ(font.face(), "Arial");
    uint32_t colour = 0;
    EXPECT_FALSE(font.texture_color(0, colour));
}

TEST(AngelCodeFont, ByteSwappedBlobsSwapEveryWordAndTheGlyphCorners) {
    FontFolder files;
    files.write("s.fnt", kvl_test::small_fnt);
    kvl::Archive in = files.vfs->open("s.fnt", "r", "", 0);
    auto buffer = AngelCodeFont::compile(in, true);
    const std::string blob(reinterpret_cast<const char*>(buffer->start()), buffer->end() - buffer->start());
    EXPECT_EQ(word_at(blob, 0), 0x73D8BDE5u);
    EXPECT_EQ(word_at(blob, 12), 166u << 24 | 0u) << "used size swapped";
    EXPECT_EQ(word_at(blob, 20), 80u << 24);
    EXPECT_EQ(word_at(blob, 112), 63u << 24);
    const unsigned char g0[10] = {0, 7, 9, 8, 0xFF, 2, 0, 10, 0, 20};
    EXPECT_EQ(std::memcmp(blob.data() + 80, g0, 10), 0);
    EXPECT_EQ(blob.substr(160), std::string("Arial", 6)) << "text unchanged";
}

TEST(AngelCodeFont, GlyphsKerningAndFallbacks) {
    FontFolder files;
    files.write(fnt_path, kvl_test::small_fnt);
    AngelCodeFont font(fnt_path, "a");
    const kvl::Glyph a = font.glyph('A');
    EXPECT_EQ(a.x, 300);
    EXPECT_EQ(a.y, 40);
    EXPECT_EQ(a.width, 6);
    EXPECT_EQ(a.xoffset, 1);
    EXPECT_EQ(a.yoffset, 3);
    EXPECT_EQ(a.xadvance, 7);
    EXPECT_EQ(font.glyph('B').xoffset, -1);
    EXPECT_TRUE(font.has_glyph('B'));
    EXPECT_FALSE(font.has_glyph('Z'));
    EXPECT_EQ(font.glyph('Z').x, 30) << "a missing code takes '?'";
    EXPECT_EQ(font.kerning('B', 'A'), -2);
    EXPECT_EQ(font.kerning('A', 'B'), -1);
    EXPECT_EQ(font.kerning('A', 'A'), 0);
    EXPECT_EQ(font.text_width(""), 0);
    EXPECT_EQ(font.text_width("AB"), 15);
    EXPECT_EQ(font.text_width("Z"), 6) << "the fallback's advance";
}

// The scripts' default letter stands in for a missing character.
TEST(AngelCodeFont, AMissingCodeTakesTheDefaultLetter) {
    FontFolder files;
    files.write(fnt_path, kvl_test::small_fnt);
    AngelCodeFont font(fnt_path, "a");
    const struct {
        int32_t letter;
        uint16_t x;
    } cases[] = {
        {'A', 300},
        {'?', 30},
        {'Y', 10}, // missing too: the first glyph of the file
    };
    for (const auto& c : cases) {
        kvl::set_default_letter(c.letter);
        EXPECT_EQ(font.glyph('Z').x, c.x) << c.letter;
        EXPECT_EQ(font.glyph('A').x, 300) << c.letter;
    }
    kvl::set_default_letter('?');
}

TEST(AngelCodeFont, SourcesOfEveryShape) {
    struct Case {
        const char* what;
        std::string fnt;
        int32_t code;
        int32_t x;          // of glyph(code)
        int32_t kerning;    // of (65, 66)
        uint8_t xadvance;   // of glyph(code)
    };
    const char* chars = "<chars><c id=\"66\" x=\"5\"/><c id=\"65\" x=\"7\" xadvance=\"3\"/></chars>";
    const Case cases[] = {
        {"no kernings element", fnt_with(chars), 65, 7, 0, 3},
        {"a misspelt amount", fnt_with(std::string(chars) + "<kernings><k first=\"65\" second=\"66\" amount=\"4\"/></kernings>"),
         65, 7, 0, 3},
        {"no '?': the first chars child", fnt_with(chars), 90, 5, 0, 1},
        {"no chars at all: the default glyph", fnt_with(""), 65, 0, 0, 1},
        {"two chars elements count on", fnt_with(std::string(chars) + "<chars><c id=\"63\" x=\"9\"/></chars>"), 90, 9, 0, 1},
        {"values cut to their fields", fnt_with("<chars><c id=\"65\" x=\"65537\" xadvance=\"258\"/></chars>"), 65, 1, 0, 2},
    };
    for (const Case& c : cases) {
        FontFolder files;
        files.write("f.fnt", c.fnt);
        AngelCodeFont font("f.fnt", "f");
        EXPECT_EQ(font.glyph(c.code).x, c.x) << c.what;
        EXPECT_EQ(font.glyph(c.code).xadvance, c.xadvance) << c.what;
        EXPECT_EQ(font.kerning(65, 66), c.kerning) << c.what;
    }
    FontFolder files;
    files.write("m.fnt", fnt_with(""));
    AngelCodeFont empty("m.fnt", "m");
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.line_height(), 1) << "line height starts at 1";
    EXPECT_EQ(empty.text_width("xy"), 2) << "default glyphs advance 1";
}

TEST(AngelCodeFont, BlobsAreRebuiltOnlyWhenStaleOfAnotherVersionOrDamaged) {
    FontFolder files;
    files.write(fnt_path, kvl_test::small_fnt);
    auto compiles = [&] {
        kvl::LogCapture log;
        AngelCodeFont font(fnt_path, "a");
        EXPECT_EQ(font.glyph('A').x, 300);
        return log.contains("INF", "Compiling data/fonts/a.fnt -> compiled\\win32\\data\\fonts\\a.blb");
    };
    EXPECT_TRUE(compiles()) << "first lookup";
    EXPECT_FALSE(compiles()) << "second lookup reads the blob";
    files.age(blb_path, -100);
    EXPECT_TRUE(compiles()) << "a blob older than its source";

    std::string blob = files.read(blb_path);
    blob[4] = 1;
    files.write(blb_path, blob);
    EXPECT_TRUE(compiles()) << "version 1";

    blob = files.read(blb_path);
    blob[21] = 0x7F; // glyph offset far outside
    files.write(blb_path, blob);
    {
        kvl::LogCapture log;
        EXPECT_TRUE(compiles()) << "a damaged blob";
    }

    // Without the source a current blob stays usable...
    files.remove(fnt_path);
    EXPECT_FALSE(compiles());
    // ...but one of another version, or damaged, is refused.
    const std::string good = files.read(blb_path);
    blob = good;
    blob[4] = 1;
    files.write(blb_path, blob);
    EXPECT_EQ(kvl_test::failure_of([] { AngelCodeFont font(fnt_path, "a"); }), "Could not open source data/fonts/a.fnt");
    blob = good;
    blob[12] = 0x10; // used size no longer the file's
    files.write(blb_path, blob);
    kvl::LogCapture log;
    EXPECT_EQ(kvl_test::failure_of([] { AngelCodeFont font(fnt_path, "a"); }), "Could not open source data/fonts/a.fnt");
    EXPECT_TRUE(log.contains("WRN", "compiled\\win32\\data\\fonts\\a.blb"));
}

} // namespace
