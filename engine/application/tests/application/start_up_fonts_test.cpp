// The start-up's fonts: the font cache with its factory, and the default
// font "korvel" handed to the debug outputs.
#include "application_fixture.h"

#include "korvelx/text/font_angelcode.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/text/font_maker.h"
#include "korvelx/korvel.h"

namespace {

using kvl::idstring;

class StartUpFonts : public kvl_test::ApplicationFixture {};

const char* const korvel_fnt = "<font><info face=\"k\" size=\"12\"/><common lineHeight=\"14\"/>"
                               "<chars><char id=\"72\" x=\"1\" xadvance=\"6\"/></chars></font>";

TEST_F(StartUpFonts, WithoutKorvelFilesThereIsNoDefaultFont) {
    start_idle_game();
    EXPECT_EQ(application->engine()->debug_outputs.font(), nullptr);
    ASSERT_NE(kvl::FontCache::instance(), nullptr);
    EXPECT_TRUE(kvl::FontCache::instance()->factory()) << "the cache finds fonts from the start";
    EXPECT_EQ(kvl::FontCache::instance()->get(idstring("nothing")), nullptr);
}

TEST_F(StartUpFonts, TheKorvelFontsFromTheFontsFolder) {
    write_start("data/fonts/korvel.fnt", korvel_fnt);
    write_start("data/fonts/other.fnt", korvel_fnt);
    start_idle_game();
    auto* font = dynamic_cast<kvl::AngelCodeFont*>(application->engine()->debug_outputs.font());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->line_height(), 14);
    kvl::Font* other = kvl::FontCache::instance()->get(idstring("other"));
    ASSERT_NE(dynamic_cast<kvl::AngelCodeFont*>(other), nullptr);
    EXPECT_EQ(other->glyph('H').xadvance, 6);
    kvl::FontCache::instance()->release(other);
}

TEST_F(StartUpFonts, AnAbcKorvelComesBeforeTheFnt) {
    // Version 4, size 10, 64 x 64, first code 65, no glyphs.
    const uint32_t abc[] = {4, 10, 64, 64, 0, 65, 0};
    write_start("data/fonts/korvel.abc", std::string(reinterpret_cast<const char*>(abc), sizeof(abc)));
    write_start("data/fonts/korvel.fnt", korvel_fnt);
    start_idle_game();
    auto* font = dynamic_cast<kvl::FontMakerFont*>(application->engine()->debug_outputs.font());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size(), 10);
}

} // namespace
