// Suffix, blob-name and substring tests on names.
#include "korvelx/utility/text/name_tests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameTests, SuffixesCompareTheLastBytesExactly) {
    const struct {
        const char* text;
        const char* suffix;
        bool ends;
    } cases[] = {
        {"walk.korvel", ".korvel", true}, {".korvel", ".korvel", true}, {"korvel", ".korvel", false},
        {"walk.KORVEL", ".korvel", false}, {"walk.korvel ", ".korvel", false}, {"walk", "", true},
        {"", "", true}, {nullptr, "", true}, {nullptr, ".blb", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvl::ends_with(c.text, c.suffix), c.ends) << (c.text ? c.text : "(null)") << " " << c.suffix;
        if (c.text) {
            EXPECT_EQ(kvl::ends_with(std::string(c.text), std::string(c.suffix)), c.ends) << c.text;
        }
    }
}

TEST(NameTests, BlobNamesEndInLowerCaseBlb) {
    const struct {
        const char* text;
        bool blob;
    } cases[] = {{"anims/walk.blb", true}, {".blb", true}, {"blb", false}, {"X.BLB", false},
                 {"walk.blb.korvel", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(kvl::is_blob_name(c.text), c.blob) << c.text;
        EXPECT_EQ(kvl::is_blob_name(std::string(c.text)), c.blob) << c.text;
    }
    EXPECT_FALSE(kvl::is_blob_name(static_cast<const char*>(nullptr)));
}

TEST(NameTests, ContainsFindsTheTextAnywhereInTheName) {
    const kvl::NameTester tester("characters/hero_walk.blb");
    EXPECT_TRUE(tester.contains("hero"));
    EXPECT_TRUE(tester.contains("characters/hero_walk.blb"));
    EXPECT_TRUE(tester.contains("")) << "the empty text is everywhere";
    EXPECT_FALSE(tester.contains("Hero"));
    EXPECT_FALSE(tester.contains("characters/hero_walk.blb/"));
}

} // namespace
