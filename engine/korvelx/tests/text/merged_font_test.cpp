// Merged fonts built from a "merged_font" entry over fixture fonts.
#include "korvelx/text/merged_font.h"
#include "korvelx/utility/log.h"
#include "korvelx/config/node.h"

#include "failure_text.h"
#include "text_fixture_font.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kvl_test::fixture_glyph;
using kvl_test::TextFixtureFont;

// The font cache as a merged font sees it: fonts by name, uses counted.
class CountingSource : public kvl::FontSource {
public:
    kvl::Font* get(kvl::idstring name) override {
        const auto found = fonts.find(name.c_str());
        kvl::Font* font = found == fonts.end() ? nullptr : found->second;
        ++uses[font];
        return font;
    }
    void release(kvl::Font* font) override { --uses[font]; }
    std::map<std::string, kvl::Font*> fonts;
    std::map<kvl::Font*, int> uses;
};

// An entry node with one child per (name, colour or null).
std::unique_ptr<kvl::Node> entry(const std::vector<std::pair<const char*, const char*>>& members) {
    auto node = std::make_unique<kvl::Node>(kvl::idstring("merged_font"), false);
    for (const auto& [name, color] : members) {
        kvl::Node child(kvl::idstring("anything"), false);
        child.parameters().emplace_back(kvl::idstring("name"), name);
        if (color)
            child.parameters().emplace_back(kvl::idstring("color"), color);
        node->children().push_back(child);
    }
    return node;
}

class MergedFontTest : public ::testing::Test {
protected:
    MergedFontTest() : a(10, 12, 3, 64, 32), b(14, 11, 2, 128, 16) {
        a.add('a', fixture_glyph(1, 1, 1, 0, 0, 1));
        a.add('x', fixture_glyph(2, 1, 1));
        a.add_kerning('A', 'V', -2);
        b.add('b', fixture_glyph(5, 1, 1, 0, 0, 1));
        b.add('x', fixture_glyph(9, 1, 1));
        b.add_kerning('A', 'V', -7);
        b.set_page_color(0x80102030);
        source.fonts = {{"A", &a}, {"B", &b}};
    }
    TextFixtureFont a;
    TextFixtureFont b;
    CountingSource source;
};

TEST_F(MergedFontTest, FirstMemberWithTheCodeGivesItsGlyphOnItsOwnPages) {
    kvl::MergedFont merged(*entry({{"A", nullptr}, {"B", nullptr}}), source);
    EXPECT_EQ(merged.size(), 14);
    EXPECT_EQ(merged.line_height(), 12);
    EXPECT_EQ(merged.num_textures(), 5);
    EXPECT_EQ(merged.page_offsets(), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(merged.glyph('a').page, 1);
    EXPECT_EQ(merged.glyph('b').page, 1 + 3) << "B's page raised by A's three pages";
    EXPECT_EQ(merged.glyph('b').xadvance, 5);
    EXPECT_EQ(merged.glyph('x').xadvance, 2) << "A comes first";
    EXPECT_EQ(merged.glyph('?').xadvance, 1) << "A's own fallback: its first glyph";
    EXPECT_EQ(merged.glyph('?').page, 1) << "the fallback's page is not raised";
    EXPECT_TRUE(merged.has_glyph('b'));
    EXPECT_FALSE(merged.has_glyph('?'));
    EXPECT_EQ(merged.kerning('A', 'V'), -2) << "kerning comes from A alone";
    EXPECT_EQ(merged.texture_width(0), 64);
    EXPECT_EQ(merged.texture_height(4), 16);
    EXPECT_EQ(merged.texture(3), b.texture(0));
    uint32_t color = 0;
    EXPECT_FALSE(merged.texture_color(0, color));
    EXPECT_TRUE(merged.texture_color(3, color)) << "B's own page colour";
    EXPECT_EQ(color, 0x80102030u);
}

TEST_F(MergedFontTest, MemberColoursInEveryForm) {
    const char* forms[] = {"FF0000", "255 0 0", "1.0 0 0", "ff00", "F00", "FFFF0000", "255 255 0 0", "1.0 1.0 0 0"};
    for (const char* form : forms) {
        kvl::MergedFont merged(*entry({{"A", form}, {"B", nullptr}}), source);
        for (int32_t page = 0; page < 3; ++page) {
            uint32_t color = 0;
            EXPECT_TRUE(merged.texture_color(page, color)) << form;
            EXPECT_EQ(color, 0xFFFF0000u) << form << " page " << page;
        }
        uint32_t color = 0;
        EXPECT_TRUE(merged.texture_color(3, color));
        EXPECT_EQ(color, 0x80102030u) << "B keeps its own";
    }
}

TEST(MergedFontColor, ReadersByForm) {
    struct Case {
        const char* text;
        uint32_t argb;
    };
    const Case cases[] = {
        {"80FF0000", 0x80FF0000}, {"00FF00", 0xFF00FF00}, {"8F00", 0x88FF0000}, {"00F", 0xFF0000FF},
        {"128 255 0 0", 0x80FF0000}, {"0 255", 0xFF00FFFF}, // blue not given counts as 255
        {"0.5 1.0 0 0", 0x7FFF0000}, {"0. 1", 0xFF00FFFF},  // blue not given counts as 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvl::merged_font_member_color(c.text), c.argb) << c.text;
}

TEST_F(MergedFontTest, MembersAreHeldForTheMergedFontsLife) {
    {
        kvl::MergedFont merged(*entry({{"A", nullptr}, {"B", nullptr}, {"A", nullptr}}), source);
        EXPECT_EQ(source.uses[&a], 2);
        EXPECT_EQ(source.uses[&b], 1);
        EXPECT_EQ(merged.fonts().size(), 3u);
    }
    EXPECT_EQ(source.uses[&a], 0);
    EXPECT_EQ(source.uses[&b], 0);
}

TEST_F(MergedFontTest, UnknownMemberIsLeftOutWithAnErrorLine) {
    kvl::LogCapture log;
    kvl::MergedFont merged(*entry({{"missing", nullptr}, {"B", nullptr}}), source);
    ASSERT_EQ(merged.fonts().size(), 1u);
    EXPECT_EQ(merged.fonts()[0], &b);
    EXPECT_EQ(merged.page_offsets(), std::vector<int32_t>{0});
    EXPECT_EQ(merged.glyph('b').page, 1);
    EXPECT_TRUE(log.contains("ERR", "missing")) << "the left-out name is reported";
}

TEST_F(MergedFontTest, WithoutMembersTheEntryFails) {
    const char* none = nullptr;
    for (const auto& members : {std::vector<std::pair<const char*, const char*>>{},
                                std::vector<std::pair<const char*, const char*>>{{"missing", none}}}) {
        const std::string failure = kvl_test::failure_of([&] { kvl::MergedFont merged(*entry(members), source); });
        EXPECT_NE(failure.find("_fonts.size() > 0"), std::string::npos) << failure;
        EXPECT_NE(failure.find("Must have at least one font."), std::string::npos) << failure;
    }
}

} // namespace
