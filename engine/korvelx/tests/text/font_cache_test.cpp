// The font cache's use counts and trimming, and the order in which the
// factory looks for a font's files.
#include "korvelx/text/font_angelcode.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/text/font_lookup.h"
#include "korvelx/text/font_maker.h"

#include "failure_text.h"
#include "font_files.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using kvl::Font;
using kvl::FontCache;
using kvl::idstring;

class CountedFont : public Font {
public:
    explicit CountedFont(std::vector<std::string>& gone, std::string name) : _gone(&gone), _name(std::move(name)) {}
    ~CountedFont() override { _gone->push_back(_name); }
    int32_t size() const override { return 1; }
    int32_t line_height() const override { return 1; }
    int32_t num_textures() const override { return 1; }
    int32_t texture_height(int32_t) const override { return 1; }
    int32_t texture_width(int32_t) const override { return 1; }
    bool texture_color(int32_t, uint32_t&) const override { return false; }
    kvl::Texture* texture(int32_t) const override { return nullptr; }
    kvl::Glyph glyph(int32_t) const override { return {}; }
    bool has_glyph(int32_t) const override { return false; }
    int32_t kerning(int32_t, int32_t) const override { return 0; }

private:
    std::vector<std::string>* _gone;
    std::string _name;
};

class FontCacheTest : public ::testing::Test {
protected:
    FontCacheTest() {
        cache.set_factory([this](idstring name) -> std::unique_ptr<Font> {
            made.push_back(name.to_string());
            if (name == idstring("none"))
                return nullptr;
            return std::make_unique<CountedFont>(gone, name.to_string());
        });
    }
    // Before the cache: its fonts record their end here.
    std::vector<std::string> made, gone;
    FontCache cache;
};

TEST_F(FontCacheTest, ReleasedFontsLiveOnlyWhileTheCacheHoldsOneEntry) {
    EXPECT_EQ(FontCache::instance(), &cache);
    Font* a = cache.get(idstring("a"));
    EXPECT_EQ(cache.get(idstring("a")), a) << "made once";
    EXPECT_EQ(cache.uses(idstring("a")), 2);
    cache.release(a);
    cache.release(a);
    EXPECT_TRUE(gone.empty()) << "the single entry survives its release";
    EXPECT_EQ(cache.get(idstring("a")), a) << "and comes back from the released set";
    cache.release(a);

    Font* b = cache.get(idstring("b"));
    EXPECT_EQ(gone, std::vector<std::string>{"a"}) << "a second entry trims the released one";
    EXPECT_FALSE(cache.contains(idstring("a")));
    Font* c = cache.get(idstring("c"));
    EXPECT_EQ(cache.size(), 2u) << "fonts in use are never trimmed";
    cache.release(b);
    EXPECT_EQ(gone, (std::vector<std::string>{"a", "b"}));
    cache.release(c);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(made, (std::vector<std::string>{"a", "b", "c"}));
}

// The main gui and the loading screen's gui use the cache from two threads:
// each thread takes and gives back its own font and a shared one; with the
// lock every count balances and every font made is deleted exactly once.
TEST_F(FontCacheTest, TwoThreadsShareTheCache) {
    auto user = [this](const char* own) {
        for (int i = 0; i < 2000; ++i) {
            Font* mine = cache.get(idstring(own));
            Font* shared = cache.get(idstring("shared"));
            cache.release(shared);
            cache.release(mine);
        }
    };
    std::thread main_gui(user, "main");
    std::thread loading_gui(user, "loading");
    main_gui.join();
    loading_gui.join();
    for (const char* name : {"main", "loading", "shared"})
        EXPECT_EQ(cache.uses(idstring(name)), 0) << name;
    EXPECT_LE(cache.size(), 1u);
    EXPECT_EQ(made.size(), gone.size() + cache.size());
}

TEST_F(FontCacheTest, NullResultsAreRecordedAndAMissingFactoryFails) {
    EXPECT_EQ(cache.get(idstring("none")), nullptr);
    EXPECT_EQ(cache.get(idstring("none")), nullptr);
    EXPECT_EQ(made, std::vector<std::string>{"none"}) << "the null result is kept under its name";
    cache.release(nullptr);
    cache.set_factory(nullptr);
    EXPECT_EQ(kvl_test::failure_of([&] { cache.get(idstring("x")); }), "No font factory set.");
}

TEST(FontLookup, AbcBeforeFntBeforeItsBlobBeforeNothing) {
    kvl_test::FontFolder files;
    const std::string dir = "\\data\\fonts\\";
    files.write("data/fonts/both.abc", kvl_test::abc_version4(10, 64, 64, 65, {{0, 0, 0.5f, 0.5f, 0, 7}}));
    files.write("data/fonts/both.fnt", kvl_test::small_fnt);
    files.write("data/fonts/fnt.fnt", kvl_test::small_fnt);
    EXPECT_NE(dynamic_cast<kvl::FontMakerFont*>(kvl::create_font(idstring("both"), dir).get()), nullptr);
    EXPECT_NE(dynamic_cast<kvl::AngelCodeFont*>(kvl::create_font(idstring("fnt"), dir).get()), nullptr);
    ASSERT_TRUE(files.exists("compiled/win32/data/fonts/fnt.blb"));
    files.remove("data/fonts/fnt.fnt");
    auto blob_only = kvl::create_font(idstring("fnt"), dir);
    ASSERT_NE(dynamic_cast<kvl::AngelCodeFont*>(blob_only.get()), nullptr) << "the blob alone is a font";
    EXPECT_EQ(blob_only->glyph('A').x, 300);
    EXPECT_EQ(kvl::create_font(idstring("missing"), dir), nullptr);

    EXPECT_EQ(kvl::create_default_font(), nullptr) << "no korvel font";
    files.write("data/fonts/korvel.fnt", kvl_test::small_fnt);
    EXPECT_NE(dynamic_cast<kvl::AngelCodeFont*>(kvl::create_default_font().get()), nullptr);
    files.write("data/fonts/korvel.abc", kvl_test::abc_version4(10, 64, 64, 65, {}));
    EXPECT_NE(dynamic_cast<kvl::FontMakerFont*>(kvl::create_default_font().get()), nullptr);
}

} // namespace
