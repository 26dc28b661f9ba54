#include "../files/temp_folder.h"
#include "layered_test_support.h"
#include "bundle_writer.h"
#include "korvelx/utility/layered/bundle_filesystem.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/reference_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kvl_test::BundleWriter;
using kvl_test::TempFolder;
using kvl_test::read_all;
using kvl_test::sorted_listing;

// Three disk folders that each hold "which.txt" naming the folder.
struct ThreeFolders {
    TempFolder folder;
    kvl::DiskFileSystem* disk(const std::string& name) {
        folder.write(name + "/which.txt", name);
        return new kvl::DiskFileSystem(folder / name);
    }
};

TEST(PriorityFileSystem, LowestValueAnswersAndLaterMountsWinTies) {
    ThreeFolders f;
    kvl::PriorityFileSystem fs;
    fs.mount("", f.disk("p300"), 300, false, true);
    fs.mount("", f.disk("p100_first"), 100, false, true);
    fs.mount("", f.disk("p100_second"), 100, false, true);
    EXPECT_EQ(read_all(fs.open("which.txt", "r", "", 0)), "p100_second");
    f.folder.write("p300/only.txt", "deep");
    EXPECT_EQ(read_all(fs.open("only.txt", "r", "", 0)), "deep");
    EXPECT_EQ(fs.system_path("only.txt"), f.folder / "p300/only.txt");
    EXPECT_EQ(fs.system_path("none.txt"), "none.txt");
    EXPECT_EQ(fs.full_path("none.txt"), "none.txt");
    EXPECT_EQ(fs.last_modified("none.txt"), 0u);
    EXPECT_FALSE(kvl::is_valid_archive(fs.open("none.txt", "r", "", 0)));

    // A mount at 1000 or above hides its whole list.
    const int32_t blocker = fs.mount("", f.disk("p1000"), 1000, false, true);
    EXPECT_FALSE(fs.exists("which.txt"));
    fs.unmount(blocker);
    EXPECT_TRUE(fs.exists("which.txt"));
    fs.mount("", f.disk("p999"), 999, false, true);
    EXPECT_EQ(read_all(fs.open("which.txt", "r", "", 0)), "p100_second");
}

TEST(PriorityFileSystem, MountPathsMatchWholeComponents) {
    ThreeFolders f;
    f.folder.write("units/a.xml", "unit");
    kvl::PriorityFileSystem fs;
    const int32_t id = fs.mount("/data//", new kvl::DiskFileSystem(f.folder / "units"), 10, false, true);
    EXPECT_TRUE(fs.exists("data/a.xml"));
    EXPECT_TRUE(fs.exists("\\data\\a.xml"));
    EXPECT_TRUE(fs.is_directory("data"));
    EXPECT_FALSE(fs.exists("database/a.xml"));
    EXPECT_FALSE(fs.exists("a.xml"));
    // Nothing covers the path at all: it has no name in this tree.
    EXPECT_EQ(fs.full_path("other/a.xml"), "");
    EXPECT_EQ(fs.full_path("data/a.xml"), "a.xml");
    EXPECT_EQ(sorted_listing(fs, "", true), (std::vector<std::string>{"data"}));
    fs.unmount(id);
    fs.unmount(id); // unknown ids change nothing
    EXPECT_FALSE(fs.exists("data/a.xml"));
}

TEST(PriorityFileSystem, DeletionMarksHideOnlyHigherValues) {
    TempFolder folder;
    folder.write("p300/a.xml", "300");
    folder.write("p300/x", "300");
    folder.write("p100/x", "100");
    BundleWriter marks(2);
    marks.deletion_mark("a.xml", false);
    marks.deletion_mark("x", false);
    marks.write_to(folder / "marks.bundle");
    kvl::VirtualFileSystem vfs(std::make_unique<kvl::DiskFileSystem>(folder.path()));
    auto* bundle = new kvl::BundleFileSystem(&vfs.top());
    ASSERT_TRUE(bundle->open_bundle("marks.bundle"));

    kvl::PriorityFileSystem fs;
    fs.mount("", new kvl::DiskFileSystem(folder / "p300"), 300, false, true);
    fs.mount("", bundle, 200, false, true);
    EXPECT_FALSE(fs.exists("a.xml"));
    EXPECT_EQ(fs.missing("a.xml"), kvl::path_removed);
    EXPECT_FALSE(kvl::is_valid_archive(fs.open("a.xml", "r", "", 0)));
    EXPECT_TRUE(sorted_listing(fs, "", false).empty());

    // A lower value that has the name again shows it, once.
    const int32_t low = fs.mount("", new kvl::DiskFileSystem(folder / "p100"), 100, false, true);
    EXPECT_EQ(read_all(fs.open("x", "r", "", 0)), "100");
    EXPECT_EQ(sorted_listing(fs, "", false), (std::vector<std::string>{"x"}));
    fs.unmount(low);
    EXPECT_FALSE(fs.exists("x"));
}

TEST(PriorityFileSystem, MountPointsAppearInDirectoryListings) {
    TempFolder folder;
    folder.make_dir("root/data/maps");
    kvl::PriorityFileSystem fs;
    fs.mount("", new kvl::DiskFileSystem(folder / "root"), 300, false, true);
    fs.mount("saves", new kvl::DiskFileSystem(folder / "elsewhere"), 5, false, true);
    fs.mount("data\\levels", new kvl::DiskFileSystem(folder / "elsewhere"), 50, false, true);
    EXPECT_EQ(sorted_listing(fs, "", true), (std::vector<std::string>{"data", "saves"}));
    EXPECT_EQ(sorted_listing(fs, "data", true), (std::vector<std::string>{"levels", "maps"}));
    EXPECT_TRUE(sorted_listing(fs, "", false).empty());
}

TEST(PriorityFileSystem, WritesGoToTheWriteListAndMakeFolders) {
    TempFolder folder;
    kvl::PriorityFileSystem fs;
    EXPECT_TRUE(fs.is_read_only());
    EXPECT_FALSE(kvl::is_valid_archive(fs.open("a.txt", "w", "", 0)));
    EXPECT_FALSE(fs.make_dir("logs"));
    EXPECT_FALSE(fs.remove("a.txt"));

    auto* disk = new kvl::DiskFileSystem(folder.path());
    fs.mount("", disk, 300, false, true);
    EXPECT_TRUE(fs.is_read_only());
    EXPECT_FALSE(kvl::is_valid_archive(fs.open("a.txt", "w", "", 0)));
    fs.mount("", disk, 300, true, false);
    EXPECT_FALSE(fs.is_read_only());
    {
        kvl::Archive out = fs.open("logs/run/a.txt", "w", "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(out));
        out.write_line("run");
    }
    EXPECT_EQ(folder.read("logs/run/a.txt"), "run\r\n");
    // "r+" writes too.
    {
        kvl::Archive out = fs.open("logs/run/a.txt", "r+", "", 0);
        out.checked_write("R", 1);
    }
    EXPECT_EQ(read_all(fs.open("logs/run/a.txt", "r", "", 0)), "Run\r\n");
    EXPECT_TRUE(fs.make_dir("made"));
    EXPECT_TRUE(fs.is_directory("made"));
    EXPECT_TRUE(fs.remove("made"));
    fs.refresh("logs");
}

TEST(PriorityFileSystem, ReferencesMountASubtreeElsewhere) {
    TempFolder folder;
    folder.write("content/maps/m1.xml", "m1");
    folder.make_dir("content/maps/sub");
    auto* disk = new kvl::DiskFileSystem(folder.path());
    kvl::PriorityFileSystem fs;
    fs.mount("", disk, 300, false, true);
    fs.mount_reference("levels", "/content//maps", disk, 10, false);
    EXPECT_EQ(read_all(fs.open("levels/m1.xml", "r", "", 0)), "m1");
    EXPECT_EQ(sorted_listing(fs, "levels", false), (std::vector<std::string>{"m1.xml"}));
    EXPECT_EQ(sorted_listing(fs, "levels", true), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(fs.full_path("levels/m1.xml"), "content\\maps\\m1.xml");

    kvl::VFSReferenceFileSystem bare(disk, "content");
    EXPECT_EQ(bare.prefix(), "content\\");
    EXPECT_TRUE(bare.is_read_only());
    EXPECT_TRUE(bare.exists("maps/m1.xml"));
}

// A priority file system may be mounted in another: the lock is not held
// while mounted file systems work.
TEST(PriorityFileSystem, NestsInsideAnother) {
    TempFolder folder;
    folder.write("inner/a.txt", "inner");
    auto* inner = new kvl::PriorityFileSystem;
    inner->mount("", new kvl::DiskFileSystem(folder / "inner"), 10, false, true);
    kvl::PriorityFileSystem outer;
    outer.mount("pack", inner, 10, false, true);
    EXPECT_EQ(read_all(outer.open("pack/a.txt", "r", "", 0)), "inner");
    EXPECT_EQ(sorted_listing(outer, "pack", false), (std::vector<std::string>{"a.txt"}));
}

} // namespace
