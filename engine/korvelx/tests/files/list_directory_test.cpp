#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/list_directory.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::TempFolder;

TEST(ListDirectory, FilesOfTheFolderInNameOrderWithoutFolders) {
    TempFolder folder;
    folder.write("defs/b.xml", "<b/>");
    folder.write("defs/a.xml", "<a/>");
    folder.write("defs/c", "");
    folder.write("defs/inner/d.xml", "<d/>");
    EXPECT_TRUE(kvl::list_directory("defs").empty()) << "no file system yet";
    kvl::VirtualFileSystem vfs(std::make_unique<kvl::DiskFileSystem>(folder.path()));
    EXPECT_EQ(kvl::list_directory("defs"), (std::vector<std::string>{"a.xml", "b.xml", "c"}));
    EXPECT_EQ(kvl::list_directory("defs\\"), (std::vector<std::string>{"a.xml", "b.xml", "c"}));
    EXPECT_TRUE(kvl::list_directory("absent").empty());
}

} // namespace
