#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/filetree_filesystem.h"
#include "korvelx/utility/log.h"
#include "temp_folder.h"

#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using kvl_test::TempFolder;
using Tree = kvl::DiskFileSystemWithFileTree;

TEST(FileTreePattern, MatchVectors) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"binaries", "bin*", true}, {"bin2", "bin*", true},  {"bin", "bin*", false},  {"bin.old", "bin*", false},
        {"abc", "*", true},         {"a.b", "*", false},     {"a.b", "*.*", true},    {"a.b.c", "*.*", false},
        {"abc", "*.*", false},      {"ab", "a?", true},      {"a", "a?", false},      {"abc", "a?", false},
        {"Bin", "bin", false},      {".svn", ".svn", true}, {"obj", "obj", true},    {"obj", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tree::matches_pattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(FileTree, HonoursRejectionPatterns) {
    TempFolder folder;
    for (const char* dir : {"binaries/deep", "bin2", "bin", "bin.old", "src/tmp"})
        folder.make_dir(dir);
    folder.write("binaries/deep/x.txt", "x");
    folder.write("src/tmp/y.txt", "y");
    folder.write("src/tmp.txt", "f"); // files are never rejected
    folder.write("bin.old/z.txt", "z");
    Tree tree(folder.path(), "bin*;;tmp");
    EXPECT_FALSE(tree.exists("binaries"));
    EXPECT_FALSE(tree.exists("binaries/deep/x.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "binaries/deep/x.txt"));
    EXPECT_FALSE(tree.exists("bin2"));
    EXPECT_TRUE(tree.is_directory("bin"));
    EXPECT_TRUE(tree.exists("bin.old\\z.txt"));
    EXPECT_FALSE(tree.exists("src/tmp"));
    EXPECT_TRUE(tree.exists("src/tmp.txt"));
    std::vector<std::string> folders;
    tree.list(folders, "", true);
    EXPECT_EQ(folders, (std::vector<std::string>{"bin", "bin.old", "src"}));
    // Refreshing a path inside a rejected folder does not bring it in.
    tree.refresh("src/tmp/y.txt");
    EXPECT_FALSE(tree.exists("src/tmp/y.txt"));
}

TEST(FileTree, LookupsNeverPassThroughFiles) {
    TempFolder folder;
    folder.write("a.txt", "a");
    folder.write("d/b.txt", "b");
    Tree tree(folder.path(), "");
    EXPECT_TRUE(tree.exists("a.txt"));
    EXPECT_FALSE(tree.is_directory("a.txt"));
    EXPECT_FALSE(tree.exists("a.txt/b"));
    EXPECT_TRUE(tree.exists(""));
    EXPECT_TRUE(tree.exists("/d//b.txt"));
    EXPECT_FALSE(tree.exists("d/../a.txt"));
    std::vector<std::string> out;
    tree.list(out, "a.txt", false);
    tree.list(out, "none", false);
    EXPECT_TRUE(out.empty());
    tree.list(out, "d", false);
    EXPECT_EQ(out, (std::vector<std::string>{"b.txt"}));
}

// A link to a folder the tree is read from (the folder holding it, one
// further up, the root, a folder above the root) is left out with one
// warning; before, the tree read that folder once more below the link.
TEST(FileTree, LinksToFoldersItIsInsideAreLeftOut) {
    const struct {
        const char* link;
        const char* target; // relative to the link's folder
    } cases[] = {
        {"a/b/self", "."}, {"a/b/up", ".."}, {"a/b/root", "../.."}, {"a/b/above", "../../.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        TempFolder folder;
        folder.write("root/a/b/f.txt", "f");
        folder.write("root/a/g.txt", "g");
        std::filesystem::create_directory_symlink(c.target, folder / (std::string("root/") + c.link));
        kvl::LogCapture log;
        Tree tree(folder / "root", "");
        EXPECT_TRUE(tree.exists("a/b/f.txt"));
        EXPECT_TRUE(tree.exists("a/g.txt"));
        EXPECT_FALSE(tree.exists(c.link));
        std::vector<std::string> folders;
        tree.list(folders, "a/b", true);
        EXPECT_TRUE(folders.empty());
        const std::string name = std::filesystem::path(c.link).filename().string();
        int warnings = 0;
        for (const auto& line : log.lines())
            warnings += line.channel == "WRN" && line.text.find(name) != std::string::npos &&
                        line.text.find("it links to a folder that holds it") != std::string::npos;
        EXPECT_EQ(warnings, 1);
    }
}

TEST(FileTree, SeesOutsideChangesOnlyAfterRefresh) {
    TempFolder folder;
    folder.write("data/m.xml", "m");
    folder.write("data/z.xml", "z");
    Tree tree(folder.path(), "");
    folder.write("data/b.xml", "b");
    EXPECT_FALSE(tree.exists("data/b.xml"));
    tree.refresh("data/b.xml");
    EXPECT_TRUE(tree.exists("data/b.xml"));
    std::vector<std::string> files;
    tree.list(files, "data", false);
    EXPECT_EQ(files, (std::vector<std::string>{"b.xml", "m.xml", "z.xml"}));

    std::filesystem::remove(folder / "data/m.xml");
    EXPECT_TRUE(tree.exists("data/m.xml"));
    tree.refresh("data/m.xml");
    EXPECT_FALSE(tree.exists("data/m.xml"));

    // A new path deep below: its folders come in as folders.
    folder.write("data/n1/n2/f.txt", "f");
    tree.refresh("data\\n1\\n2\\f.txt");
    EXPECT_TRUE(tree.is_directory("data/n1"));
    EXPECT_TRUE(tree.is_directory("data/n1/n2"));
    EXPECT_TRUE(tree.exists("data/n1/n2/f.txt"));
    EXPECT_FALSE(tree.is_directory("data/n1/n2/f.txt"));
    folder.make_dir("data/n1/n3");
    tree.refresh("data/n1/n3");
    EXPECT_TRUE(tree.is_directory("data/n1/n3"));
}

TEST(FileTree, FollowsItsOwnChanges) {
    TempFolder folder;
    folder.write("full/x.txt", "x");
    Tree tree(folder.path(), "");
    {
        kvl::Archive created = tree.open("new.txt", "w", "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(created));
    }
    EXPECT_TRUE(tree.exists("new.txt"));
    EXPECT_THROW(tree.open("none.txt", "r", "", 0), kvl::DiskError);
    EXPECT_FALSE(tree.exists("none.txt"));

    EXPECT_TRUE(tree.make_dir("made"));
    EXPECT_TRUE(tree.is_directory("made"));
    EXPECT_FALSE(tree.make_dir("made"));
    EXPECT_TRUE(tree.make_dir("made/inner"));
    EXPECT_TRUE(tree.is_directory("made/inner"));
    { tree.open("made/inner/f.txt", "w", "", 0); }
    EXPECT_TRUE(tree.exists("made/inner/f.txt"));

    // Made by someone else: the disk call fails, yet the tree learns the folder.
    folder.make_dir("other");
    EXPECT_FALSE(tree.make_dir("other"));
    EXPECT_TRUE(tree.is_directory("other"));

    EXPECT_FALSE(tree.remove("full")); // not empty
    EXPECT_TRUE(tree.is_directory("full"));
    EXPECT_TRUE(tree.exists("full/x.txt"));
    EXPECT_TRUE(tree.remove("full/x.txt"));
    EXPECT_FALSE(tree.exists("full/x.txt"));
    EXPECT_TRUE(tree.remove("full"));
    EXPECT_FALSE(tree.exists("full"));

    std::vector<std::string> folders;
    tree.list(folders, "", true);
    EXPECT_EQ(folders, (std::vector<std::string>{"made", "other"}));
}

// A file written whole joins the tree only once it is in place: a write
// that fails, or one dropped unclosed, leaves no trace of a file.
TEST(FileTree, AWholeFileJoinsTheTreeWhenItLands) {
    TempFolder folder;
    Tree tree(folder.path(), "");
    {
        kvl::Archive dropped = tree.open_whole("dropped.txt");
        dropped.checked_write("abc", 3);
        EXPECT_FALSE(tree.exists("dropped.txt"));
    }
    EXPECT_FALSE(tree.exists("dropped.txt"));

    platform::WholeFileSeam seam;
    seam.only = "failed.txt";
    seam.fail_rename = true;
    platform::set_whole_file_seam(seam);
    {
        kvl::Archive failed = tree.open_whole("failed.txt");
        failed.checked_write("abc", 3);
        EXPECT_THROW(failed.close(), kvl::DiskError);
    }
    platform::set_whole_file_seam(platform::WholeFileSeam());
    EXPECT_FALSE(tree.exists("failed.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "failed.txt"));

    {
        kvl::Archive landed = tree.open_whole("landed.txt");
        landed.checked_write("abc", 3);
        EXPECT_FALSE(tree.exists("landed.txt"));
        EXPECT_TRUE(landed.close());
    }
    EXPECT_TRUE(tree.exists("landed.txt"));

    // A writer that outlives its tree closes without it.
    kvl::Archive late;
    {
        Tree gone(folder.path(), "");
        late = gone.open_whole("late.txt");
    }
    late.checked_write("x", 1);
    EXPECT_TRUE(late.close());
    EXPECT_TRUE(std::filesystem::exists(folder / "late.txt"));
}

} // namespace
