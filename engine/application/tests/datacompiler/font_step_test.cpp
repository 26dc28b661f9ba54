// The installed font step on the fixture project, and the two path helpers.
#include "compile_project.h"

#include "datacompiler/directory_paths.h"
#include "datacompiler/font_step.h"

#include <cstring>

namespace {

using kvl_test::CompileProject;

const char* const a_fnt = "<font><info face=\"A\" size=\"9\"/><common lineHeight=\"11\"/>"
                          "<chars><char id=\"65\" x=\"3\" xadvance=\"5\"/></chars></font>";

TEST_F(CompileProject, TheFontStepWritesBlobsWithTheirReportLines) {
    datacompiler::install_font_step();
    EXPECT_TRUE(datacompiler::installed_steps().ogg_info_builder) << "the other steps stay";
    write("data/fonts/a.fnt", a_fnt, 0);
    const std::vector<std::string> names = compiled(compile_logged());
    EXPECT_NE(std::find(names.begin(), names.end(), "data\\fonts\\a.fnt"), names.end());
    const std::string blob = read("compiled/win32/data/fonts/a.blb");
    ASSERT_GE(blob.size(), 80u);
    uint32_t tag = 0, used = 0, size = 0;
    std::memcpy(&tag, blob.data(), 4);
    std::memcpy(&used, blob.data() + 12, 4);
    std::memcpy(&size, blob.data() + 60, 4);
    EXPECT_EQ(tag, 0xE5BDD873u);
    EXPECT_EQ(used, blob.size());
    EXPECT_EQ(size, 9u);
    EXPECT_NE(report().find("\t<target path=\"compiled\\win32\\data\\fonts\\a.blb\">\r\n"
                            "\t\t<source path=\"data\\fonts\\a.fnt\"/>\r\n"
                            "\t</target>\r\n"),
              std::string::npos)
        << report();
}

TEST_F(CompileProject, ASecondRunLeavesACurrentFontBlob) {
    datacompiler::install_font_step();
    write("data/fonts/a.fnt", a_fnt, 0);
    const std::vector<std::string> first = compiled(compile_logged());
    EXPECT_NE(std::find(first.begin(), first.end(), "data\\fonts\\a.fnt"), first.end());
    const auto written = time_of("compiled/win32/data/fonts/a.blb");
    const std::vector<std::string> second = compiled(compile_logged());
    EXPECT_EQ(std::find(second.begin(), second.end(), "data\\fonts\\a.fnt"), second.end());
    EXPECT_EQ(time_of("compiled/win32/data/fonts/a.blb"), written);
}

TEST(DirectoryPaths, DirectoryPartAndJoinBackslash) {
    const struct {
        const char* path;
        const char* directory;
    } parts[] = {
        {"a\\b\\c.xml", "a\\b"}, {"a/b/c.xml", "a/b"}, {"a\\b/c", "a\\b"}, {"a/b\\c", "a/b"},
        {"c.xml", ""},           {"", ""},             {"\\c", ""},         {"a\\", "a"},
        {"a\\\\b", "a\\"},
    };
    for (const auto& p : parts)
        EXPECT_EQ(datacompiler::directory_part(p.path), p.directory) << p.path;
    const struct {
        const char* directory;
        const char* name;
        const char* joined;
    } joins[] = {
        {"a\\b", "c.xml", "a\\b\\c.xml"}, {"", "c.xml", "c.xml"}, {"a\\", "c", "a\\\\c"}, {"a/b", "c", "a/b\\c"},
        {"a", "", "a\\"},
    };
    for (const auto& j : joins)
        EXPECT_EQ(datacompiler::join_backslash(j.directory, j.name), j.joined) << j.directory << " + " << j.name;
}

} // namespace
