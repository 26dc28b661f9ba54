#include "korvelx/collections/symboltable.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using kvl::idstring;
using kvl::SymbolTable;

TEST(SymbolTable, SameTextGivesSamePointerWhateverTheStaticFlag) {
    SymbolTable table;
    static const char literal[] = "static_first";
    const idstring a = table.intern(literal, true);
    EXPECT_EQ(a.c_str(), literal);
    EXPECT_EQ(table.intern(std::string("static_first").c_str(), false), a);

    std::string copied = "copied_first";
    const idstring b = table.intern(copied.c_str(), false);
    EXPECT_NE(b.c_str(), copied.c_str());
    static const char later_literal[] = "copied_first";
    // A text already interned by copy keeps the copy's pointer.
    EXPECT_EQ(table.intern(later_literal, true).c_str(), b.c_str());
    copied[0] = 'X';
    EXPECT_STREQ(b.c_str(), "copied_first");
}

TEST(SymbolTable, NullTextGivesNullName) {
    SymbolTable table;
    EXPECT_TRUE(table.intern(nullptr, false).is_null());
    EXPECT_TRUE(idstring(static_cast<const char*>(nullptr)).is_null());
    EXPECT_NE(idstring(static_cast<const char*>(nullptr)), idstring());
}

TEST(SymbolTable, EmptyTextIsTheDefaultName) {
    EXPECT_EQ(idstring(""), idstring());
    EXPECT_EQ(idstring().c_str(), kvl::empty_idstring_text);
    SymbolTable table;
    EXPECT_EQ(table.intern("", false).c_str(), kvl::empty_idstring_text);
    EXPECT_EQ(table.used(), 1);
}

TEST(SymbolTable, LongestTextFillsAFreshPageAndLongerIsRefused) {
    SymbolTable table;
    table.intern("short", false);
    ASSERT_EQ(table.page_count(), 1u);

    const std::string longest(65535, 'a');
    const idstring name = table.intern(longest.c_str(), false);
    EXPECT_EQ(name.to_string(), longest);
    EXPECT_EQ(table.page_count(), 2u);
    EXPECT_EQ(table.free_bytes_in_last_page(), 0);

    const std::string too_long(65536, 'b');
    const int32_t used = table.used();
    try {
        table.intern(too_long.c_str(), false);
        FAIL() << "a 65536-byte text was accepted";
    } catch (const kvl::ErrorWithCStack& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("collections/symboltable"), std::string::npos) << text;
        EXPECT_NE(text.find("len < BUFFER_SIZE idstring too long"), std::string::npos) << text;
    }
    EXPECT_EQ(table.used(), used);
    EXPECT_EQ(table.page_count(), 2u);
    // The table still works after the refusal.
    EXPECT_EQ(table.intern("short", false).to_string(), "short");
    // A static text has no limit.
    EXPECT_EQ(table.intern(too_long.c_str(), true).c_str(), too_long.c_str());
}

TEST(SymbolTable, GrowsByTheFixedSequenceAndKeepsEarlierPointers) {
    SymbolTable table;
    ASSERT_EQ(table.capacity(), 1000);
    std::vector<idstring> names;
    for (int i = 1; i < 500; ++i)
        names.push_back(table.intern(("n" + std::to_string(i)).c_str(), false));
    EXPECT_EQ(table.used(), 500);
    EXPECT_EQ(table.capacity(), 1000);

    names.push_back(table.intern("n500", false));
    EXPECT_EQ(table.capacity(), 1211);
    EXPECT_EQ(table.used(), 501);

    const int32_t expected[] = {1464, 1767, 2131, 2568, 3092, 3721};
    int next = 501;
    for (int32_t capacity : expected) {
        while (table.used() + 1 <= table.capacity() / 2)
            names.push_back(table.intern(("n" + std::to_string(next++)).c_str(), false));
        names.push_back(table.intern(("n" + std::to_string(next++)).c_str(), false));
        EXPECT_EQ(table.capacity(), capacity);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string text = "n" + std::to_string(i + 1);
        EXPECT_EQ(names[i].to_string(), text);
        EXPECT_EQ(table.intern(text.c_str(), false), names[i]);
    }
}

TEST(SymbolTable, HashTakesBytesAsSignedAndShiftsArithmetically) {
    EXPECT_EQ(SymbolTable::hash(""), 0u);
    // 'a' * 65599 - 1 = 6363102; plus 6363102 >> 5 = 198846.
    EXPECT_EQ(SymbolTable::hash("a\xff"), 6561948u);
    // -128 + (-128 >> 5) = -132.
    EXPECT_EQ(SymbolTable::hash("\x80"), 132u);
}

TEST(SymbolTable, TextsWithHighBytesRoundTrip) {
    const idstring a("caf\xc3\xa9");
    EXPECT_EQ(a, idstring("caf\xc3\xa9"));
    EXPECT_STREQ(a.c_str(), "caf\xc3\xa9");
}

} // namespace
