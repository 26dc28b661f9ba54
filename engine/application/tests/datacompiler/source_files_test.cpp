// Finding sources by pattern, filtering them, and the names and directories
// of what the compiler writes.
#include "../../../korvelx/tests/files/temp_folder.h"

#include "datacompiler/source_files.h"
#include "datacompiler/target_files.h"

#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using datacompiler::PathList;
using kvl_test::TempFolder;

TEST(SourceFiles, SplitsPathsAtEitherSeparator) {
    const struct {
        const char* path;
        PathList components;
    } cases[] = {
        {"data\\lib\\main.lua", {"data", "lib", "main.lua"}},
        {"/data//lib/", {"data", "lib"}},
        {"local\\*\\fonts/*.fnt", {"local", "*", "fonts", "*.fnt"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datacompiler::split_path(c.path), c.components) << c.path;
}

TEST(SourceFiles, FiltersKeepOrderAndAnEmptyPatternListKeepsAll) {
    const PathList list{"data\\a.xml", "core\\coredb\\index.xml", "data\\fonts\\f.xml", "data\\deep\\x\\b.xml"};
    const struct {
        PathList patterns;
        PathList kept;
        PathList dropped;
    } cases[] = {
        {{}, list, list},
        {{"data\\*"}, {"data\\a.xml", "data\\fonts\\f.xml", "data\\deep\\x\\b.xml"}, {"core\\coredb\\index.xml"}},
        {{"core\\coredb\\*", "data\\fonts\\*"},
         {"core\\coredb\\index.xml", "data\\fonts\\f.xml"},
         {"data\\a.xml", "data\\deep\\x\\b.xml"}},
        {{"data\\a.xml"}, {"data\\a.xml"}, {"core\\coredb\\index.xml", "data\\fonts\\f.xml", "data\\deep\\x\\b.xml"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datacompiler::keep_matching(list, c.patterns), c.kept);
        EXPECT_EQ(datacompiler::drop_matching(list, c.patterns), c.dropped);
    }
}

TEST(SourceFiles, ReplacesTheTextFromTheLastDot) {
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"data\\anims\\walk.korvel", "data\\anims\\walk.xml"},
        {"data\\old.anims\\walk", "data\\old.xml"},
        {"a.b.c", "a.b.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datacompiler::replace_extension(c.path, ".xml"), c.result);
    try {
        datacompiler::replace_extension("data\\anims\\walk", ".xml");
        FAIL() << "a path without \".\" has no extension to replace";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("pos != std::string::npos"), std::string::npos) << error.what();
    }
}

class SourceTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"core/fonts/debug.fnt", "local/de/fonts/de.fnt", "local/en/fonts/en.fnt",
                                 "local/en/fonts/notes.txt", "local/readme.fnt", "data/lib/b.lua", "data/lib/a.lua",
                                 "data/lib/z/deep/c.lua", "data/lib/ui/menu.lua", "data/lib/ui/menu.txt"})
            folder.write(file, "x");
    }
    TempFolder folder;
    kvl::DiskFileSystem files{folder.path()};
};

TEST_F(SourceTree, FindsFilesComponentByComponent) {
    const struct {
        const char* pattern;
        PathList found;
    } cases[] = {
        {"local\\*\\fonts\\*.fnt", {"local\\de\\fonts\\de.fnt", "local\\en\\fonts\\en.fnt"}},
        {"core\\fonts\\debug.fnt", {"core\\fonts\\debug.fnt"}},
        {"core\\fonts\\missing.fnt", {}},
        {"nowhere\\fonts\\*.fnt", {}},
        // A wildcard component matches files and directories alike.
        {"local\\*", {"local\\readme.fnt", "local\\de", "local\\en"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datacompiler::find_files(files, c.pattern), c.found) << c.pattern;
}

TEST_F(SourceTree, FindsOwnMatchesBeforeThoseOfSubdirectoriesDepthFirst) {
    EXPECT_EQ(datacompiler::find_files_recursive(files, "data\\lib", "*.lua"),
              (PathList{"data\\lib\\a.lua", "data\\lib\\b.lua", "data\\lib\\ui\\menu.lua", "data\\lib\\z\\deep\\c.lua"}));
    EXPECT_EQ(datacompiler::find_files_recursive(files, "data\\missing", "*.lua"), PathList{});
}

TEST_F(SourceTree, MakesTheDirectoriesOnTheWayButNotTheFile) {
    datacompiler::make_directories(files, "compiled\\win32\\data\\fonts\\a.blb");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "compiled/win32/data/fonts"));
    EXPECT_FALSE(std::filesystem::exists(folder / "compiled/win32/data/fonts/a.blb"));
    datacompiler::make_directories(files, "compiled/win32/data/lib/x.luc");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "compiled/win32/data/lib"));
}

} // namespace
