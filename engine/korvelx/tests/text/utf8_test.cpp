#include "korvelx/utility/text/utf8.h"

#include "korvelx/utility/error.h"

#include "../error_of.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

std::string encode(int32_t code_point) {
    char buffer[4];
    return std::string(buffer, kvl::utf8_encode(code_point, buffer));
}

using kvl_test::error_of;

TEST(Utf8, EncodeDecodeRoundTripAtEveryLengthBoundary) {
    const struct {
        int32_t code_point;
        const char* bytes;
    } cases[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.code_point), c.bytes) << std::hex << c.code_point;
        int32_t decoded = -1;
        const char* end = kvl::utf8_decode(c.bytes, decoded);
        EXPECT_EQ(decoded, c.code_point);
        EXPECT_EQ(end, c.bytes + std::strlen(c.bytes));
    }
}

TEST(Utf8, NegativeValueIsWrittenAsItsLowByte) { EXPECT_EQ(encode(-61), "\xC3"); }

TEST(Utf8, CodePointPastUnicodeIsUndefined) {
    EXPECT_EQ(error_of([] { encode(0x110000); }), "utility/utility:1094 false Undefined character");
}

TEST(Utf8, MalformedInputNamesCheckAndRestOfText) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"\x80zz", "utility/utility:1129 false Archive not utf-8 encoded \x80zz"},
        {"\xF8\x80", "utility/utility:1129 false Archive not utf-8 encoded \xF8\x80"},
        {"\xC3" "A!", "utility/utility:1108 (d&0xC0)==0x80 Archive not utf-8 encoded \xC3" "A!"},
        {"\xE2\x82", "utility/utility:1113 ((d[0]&0xC0)==0x80) && ((d[1]&0xC0)==0x80) Archive not utf-8 encoded "
                     "\xE2\x82"},
        {"\xF0\x9F\x98", "utility/utility:1121 ((d[0]&0xc0)==0x80) && ((d[1]&0xc0)==0x80) && ((d[2]&0xc0)==0x80) "
                         "Archive not utf-8 encoded \xF0\x9F\x98"},
    };
    for (const auto& c : cases) {
        int32_t code_point = 0;
        EXPECT_EQ(error_of([&] { kvl::utf8_decode(c.text, code_point); }), c.error);
    }
}

TEST(Utf8, ConversionErrorLeavesNoPartialResult) {
    EXPECT_EQ(error_of([] { kvl::utf8_to_wide("ok \xC3("); }),
              "utility/utility:1108 (d&0xC0)==0x80 Archive not utf-8 encoded \xC3(");
}

TEST(Utf8, WideUnitsAreEncodedOneByOne) {
    // U+1F600 as a surrogate pair: each half becomes its own three-byte sequence.
    const char16_t text[] = {u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(kvl::wide_to_utf8(text), "a\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf8, FourByteCharacterKeepsLowSixteenBits) {
    EXPECT_EQ(kvl::utf8_to_wide("a\xF0\x9F\x98\x80" "b"), std::u16string({u'a', char16_t(0xF600), u'b'}));
}

TEST(Utf8, ConversionStopsAtFirstZeroByte) {
    EXPECT_EQ(kvl::utf8_to_wide(std::string("ab\0cd", 5)), u"ab");
}

TEST(Utf8, LongTextsRoundTripAcrossChunks) {
    std::u16string wide;
    for (int i = 0; i < 1000; ++i)
        wide += static_cast<char16_t>(0x20 + (i * 37) % 0xD000);
    const std::string utf8 = kvl::wide_to_utf8(wide.c_str());
    EXPECT_EQ(kvl::utf8_to_wide(utf8), wide);
}

TEST(TruncateUtf8, KeepsAtMost127Bytes) {
    const std::string text(300, 'x');
    EXPECT_EQ(kvl::truncate_utf8(text, 200), std::string(127, 'x'));
    EXPECT_EQ(kvl::truncate_utf8(text, 5), "xxxxx");
    EXPECT_EQ(kvl::truncate_utf8("abc", 10), "abc");
    EXPECT_EQ(kvl::truncate_utf8("abc", 0), "");
}

TEST(TruncateUtf8, DropsEveryIncompleteTrailingSequence) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        // Incomplete sequences at the cut.
        {"ab\xC3", "ab"},
        {"ab\xE2", "ab"},
        {"ab\xE2\x82", "ab"},
        {"ab\xF0", "ab"},
        {"ab\xF0\x9F", "ab"},
        {"ab\xF0\x9F\x98", "ab"},
        {"ab\xFF", "ab"},
        // Complete sequences at the end stay.
        {"ab\xC3\xA9", "ab\xC3\xA9"},
        {"ab\xE2\x82\xAC", "ab\xE2\x82\xAC"},
        {"ab\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::truncate_utf8(c.text, 100), c.expected) << c.text.size();
}

TEST(TruncateUtf8, CutInsideACharacterDropsIt) {
    std::string text(125, 'x');
    text += "\xF0\x9F\x98\x80";  // bytes 125 to 128: the 127-byte buffer ends after two of them
    EXPECT_EQ(kvl::truncate_utf8(text, 200), std::string(125, 'x'));
    EXPECT_EQ(kvl::truncate_utf8("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
}

} // namespace
