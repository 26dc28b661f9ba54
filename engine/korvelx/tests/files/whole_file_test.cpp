#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "platform/files/whole_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using kvl_test::TempFolder;

std::vector<std::string> names_in(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes three pieces through the whole-file archive.
void write_three(kvl::FileSystem& files, const std::string& path) {
    kvl::Archive out = files.open_whole(path);
    out.checked_write("one,", 4);
    out.checked_write("two,", 4);
    out.checked_write("three", 5);
    kvl::commit_whole_file(out);
}

TEST(WholeFile, ReplacesTheTargetOnlyWhenClosed) {
    TempFolder folder;
    folder.write("data.txt", "old");
    kvl::DiskFileSystem disk(folder.path());
    kvl::Archive out = disk.open_whole("data.txt");
    out.checked_write("new bytes", 9);
    EXPECT_EQ(folder.read("data.txt"), "old");
    EXPECT_EQ(names_in(folder).size(), 2u); // the target and its temporary file
    kvl::commit_whole_file(out);
    EXPECT_EQ(folder.read("data.txt"), "new bytes");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"data.txt"});
}

TEST(WholeFile, AnArchiveDroppedWithoutCloseLeavesTheOldFile) {
    TempFolder folder;
    folder.write("data.txt", "old");
    kvl::DiskFileSystem disk(folder.path());
    {
        kvl::Archive out = disk.open_whole("data.txt");
        out.checked_write("half", 4);
    }
    EXPECT_EQ(folder.read("data.txt"), "old");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"data.txt"});
}

// Each failing step: the target keeps its bytes, no temporary file stays and
// the error names the target.
TEST(WholeFile, FailedStepsLeaveTheOldFileAndNameTheTarget) {
    const struct {
        const char* step;
        int write;   // nth write fails (0: none)
        bool rename; // the rename fails
    } rows[] = {{"first write", 1, false}, {"middle write", 2, false}, {"rename", 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        for (const bool existed : {true, false}) {
            TempFolder folder;
            if (existed)
                folder.write("data.txt", "old");
            kvl::DiskFileSystem disk(folder.path());
            platform::set_whole_file_seam({"data.txt", row.write, row.rename});
            try {
                write_three(disk, "data.txt");
                ADD_FAILURE() << "no error";
            } catch (const kvl::DiskError& e) {
                EXPECT_NE(std::string(e.what()).find(folder.path() + "data.txt"), std::string::npos) << e.what();
            }
            platform::set_whole_file_seam({});
            EXPECT_EQ(names_in(folder), existed ? std::vector<std::string>{"data.txt"} : std::vector<std::string>{});
            if (existed) {
                EXPECT_EQ(folder.read("data.txt"), "old");
            }
        }
    }
}

TEST(WholeFile, WritesThroughTheFileSystemHelper) {
    TempFolder folder;
    kvl::DiskFileSystem disk(folder.path());
    kvl::write_whole_file(disk, "a.txt", std::string("text"));
    EXPECT_EQ(folder.read("a.txt"), "text");
    kvl::write_whole_file(disk, "a.txt", std::string());
    EXPECT_EQ(folder.read("a.txt"), "");
    EXPECT_THROW(kvl::write_whole_file(disk, "missing/a.txt", std::string("x")), kvl::DiskError);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.txt"});
}

TEST(WholeFile, ReplacesALinkInsteadOfWritingThroughIt) {
    TempFolder folder;
    TempFolder outside;
    outside.write("secret", "keep");
    std::filesystem::create_symlink(outside / "secret", folder / "data.txt");
    kvl::DiskFileSystem disk(folder.path());
    kvl::write_whole_file(disk, "data.txt", std::string("new"));
    EXPECT_EQ(outside.read("secret"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "data.txt"));
    EXPECT_EQ(folder.read("data.txt"), "new");
}

} // namespace
