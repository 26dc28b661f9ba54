#include "korvelx/utility/files/path.h"
#include "korvelx/utility/text/text_split.h"

#include <gtest/gtest.h>

namespace {

TEST(NormalizePath, CanonicalForms) {
    const struct {
        const char* path;
        bool trailing, leading;
        const char* expected;
    } cases[] = {
        {"/data//units/", false, false, "data\\units"},
        {"/data//units/", true, false, "data\\units\\"},
        {"/data//units/", false, true, "\\data\\units"},
        {"//a///b/", false, false, "a\\b"},
        {"", true, true, ""},
        {"", false, false, ""},
        {"C:/games", true, false, "C:\\games\\"},
        {"C:", true, false, "C:\\"},
        {"C:\\\\games\\", false, false, "C:\\games"},
        {"/", false, false, ""},
        {"/", true, false, ""},
        {"/", false, true, ""},
        {"/", true, true, "\\"},
        // An absolute root on Linux keeps its leading separator when asked.
        {"/tmp/korvelx//data", true, true, "\\tmp\\korvelx\\data\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::normalize_path(c.path, c.trailing, c.leading), c.expected)
            << c.path << " trailing " << c.trailing << " leading " << c.leading;
}

TEST(NormalizePath, IntoWithOtherSeparator) {
    std::string result = "old";
    kvl::normalize_path_into("a\\b//c", result, false, false, '\\', '/');
    EXPECT_EQ(result, "a/b/c");
}

TEST(CombinePaths, ResolvesDotsAndAbsoluteParts) {
    const struct {
        const char* base;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"/data/units", "../levels/./a.xml", "\\data\\levels\\a.xml"},
        {"data", "/abs/x", "\\abs\\x"},
        {"", "../x", "x"},
        {"data/units", "a.xml", "data\\units\\a.xml"},
        {"data", "C:/x/../y", "C:\\y"},
        {"a/b", "../../../c", "c"},
        {"/", "", "\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::combine_paths(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
}

TEST(PathPieces, DirectoryNameAndExtension) {
    EXPECT_EQ(kvl::parent_directory("data\\units/a.xml"), "data\\units/");
    EXPECT_EQ(kvl::parent_directory("a.xml"), "");
    EXPECT_EQ(kvl::path_directory("a.xml"), "a.xml");
    EXPECT_EQ(kvl::path_directory("x/a.xml"), "x/");
    EXPECT_EQ(kvl::path_file_name("data\\units/a.xml"), "a.xml");
    EXPECT_EQ(kvl::path_file_name("a.xml"), "a.xml");
    EXPECT_EQ(kvl::remove_extension("dir.v2\\file"), "dir");
    EXPECT_EQ(kvl::extension("dir.v2\\file"), "v2\\file");
    EXPECT_EQ(kvl::extension("file"), "");
    EXPECT_EQ(kvl::remove_extension("a.tar.gz"), "a.tar");
}

TEST(PathPieces, JoinPathUsesExactlyOneSeparator) {
    EXPECT_EQ(kvl::join_path("", "a"), "a");
    EXPECT_EQ(kvl::join_path("d\\", "/a"), "d/a");
    EXPECT_EQ(kvl::join_path("d", "a"), "d\\a");
    EXPECT_EQ(kvl::join_path("d/", "a"), "d/a");
    EXPECT_EQ(kvl::join_path("d", "\\a"), "d\\a");
    EXPECT_EQ(kvl::quoted("a b"), "\"a b\"");
}

TEST(SplitString, KeepsOrDropsEmptyPieces) {
    std::vector<std::string> out{"kept"};
    kvl::split_string(out, "a;;b;", ";", false);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b"}));
    out.clear();
    kvl::split_string(out, "a;;b;", ";", true);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b", ""}));
    out.clear();
    kvl::split_string(out, "", ";", true);
    EXPECT_EQ(out, (std::vector<std::string>{""}));
    out.clear();
    kvl::split_string(out, "a::b", "::", false);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
}

TEST(JoinStrings, LeadingEmptyPiecesAddNothing) {
    EXPECT_EQ(kvl::join_strings({"", "", "a", "", "b"}, ","), "a,,b");
    EXPECT_EQ(kvl::join_strings({}, ","), "");
}

} // namespace
