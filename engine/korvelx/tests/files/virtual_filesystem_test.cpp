#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::TempFolder;

TEST(VirtualFileSystem, ForwardsToTheStackItHolds) {
    TempFolder folder;
    folder.write("data/a.xml", "<a/>");
    EXPECT_EQ(kvl::VirtualFileSystem::instance(), nullptr);
    EXPECT_FALSE(kvl::file_exists("data/a.xml"));
    {
        auto disk = std::make_unique<kvl::DiskFileSystem>(folder.path());
        disk->set_read_only(true);
        kvl::VirtualFileSystem vfs(std::move(disk));
        ASSERT_EQ(kvl::VirtualFileSystem::instance(), &vfs);
        EXPECT_TRUE(kvl::file_exists("data/a.xml"));
        EXPECT_EQ(vfs.missing("data/none.xml"), kvl::path_absent);
        EXPECT_TRUE(vfs.is_directory("data"));
        EXPECT_TRUE(vfs.is_read_only());
        EXPECT_EQ(vfs.system_path("data\\a.xml"), folder / "data/a.xml");
        EXPECT_EQ(vfs.full_path("data\\a.xml"), "data\\a.xml");
        EXPECT_NE(vfs.last_modified("data/a.xml"), 0u);
        kvl::Archive archive = vfs.open("data/a.xml", "r", "", 0);
        EXPECT_EQ(archive.size(), 4u);
        std::vector<std::string> files;
        vfs.list(files, "data", false);
        EXPECT_EQ(files, (std::vector<std::string>{"a.xml"}));
        EXPECT_TRUE(vfs.make_dir("made"));
        EXPECT_TRUE(vfs.remove("made"));
    }
    EXPECT_EQ(kvl::VirtualFileSystem::instance(), nullptr);
}

} // namespace
