#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

using kvl_test::TempFolder;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskFileSystem, OpenModeTable) {
    const std::string hundred(100, 'h');
    const struct {
        const char* mode;
        uint64_t base, size;
        bool unbounded;
        std::string after_write; // file content after writing "XY" at position 0
    } rows[] = {
        {"r+", 0, 100, true, "XY" + hundred.substr(2)},
        {"w", 0, 0, true, "XY"},
        {"w+", 0, 0, true, "XY"},
        {"a", 100, 0, true, hundred + "XY"},
        {"a+", 100, 0, true, hundred + "XY"},
        {"ru+", 0, 100, true, "XY" + hundred.substr(2)},
    };
    for (const auto& row : rows) {
        TempFolder folder;
        folder.write("f.bin", hundred);
        kvl::DiskFileSystem fs(folder.path());
        {
            kvl::Archive archive = fs.open("f.bin", row.mode, "", 0);
            ASSERT_TRUE(kvl::is_valid_archive(archive)) << row.mode;
            EXPECT_EQ(archive.name(), "f.bin");
            EXPECT_EQ(archive.base(), row.base) << row.mode;
            EXPECT_EQ(archive.size(), row.size) << row.mode;
            EXPECT_EQ(archive.unbounded(), row.unbounded) << row.mode;
            archive.checked_write("XY", 2);
        }
        EXPECT_EQ(folder.read("f.bin"), row.after_write) << row.mode;
    }
}

TEST(DiskFileSystem, ReadModeGivesTheWholeFileWithAFixedSize) {
    TempFolder folder;
    folder.write("f.bin", "0123456789");
    kvl::DiskFileSystem fs(folder.path());
    kvl::Archive archive = fs.open("f.bin", "r", "", 0);
    EXPECT_EQ(archive.size(), 10u);
    EXPECT_FALSE(archive.unbounded());
    char out[10];
    EXPECT_EQ(archive.checked_read(out, 10), 10u);
    EXPECT_THROW(archive.checked_read(out, 1), std::range_error);
    archive.set_position(0, 0);
    // Read access only: the system refuses the write.
    EXPECT_THROW(archive.checked_write("x", 1), kvl::DiskError);
}

TEST(DiskFileSystem, CreatingModesMakeMissingFiles) {
    TempFolder folder;
    kvl::DiskFileSystem fs(folder.path());
    for (const char* mode : {"w", "a", "w+", "a+"}) {
        const std::string name = std::string("new_") + (mode[1] ? "plus_" : "") + mode[0] + ".bin";
        kvl::Archive archive = fs.open(name, mode, "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(archive)) << mode;
        EXPECT_EQ(archive.size(), 0u);
        EXPECT_TRUE(fs.exists(name));
    }
}

TEST(DiskFileSystem, OpeningAMissingFileForReadingRaisesCannotOpen) {
    TempFolder folder;
    kvl::DiskFileSystem fs(folder.path());
    try {
        fs.open("data/units/none.xml", "r", "", 0);
        FAIL();
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(e.code(), 2);
        const std::string start = "[File] Cannot open \"" + kvl::normalize_path(folder.path(), true, true) + "data/units/none.xml\" => error code 2: ";
        EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start) << e.what();
    }
}

TEST(DiskFileSystem, ModeWithoutCreationLetterOpensNothing) {
    TempFolder folder;
    folder.write("f.bin", "abc");
    kvl::DiskFileSystem fs(folder.path());
    for (const char* mode : {"+", "", "u"})
        EXPECT_THROW(fs.open("f.bin", mode, "", 0), kvl::DiskError) << mode;
}

TEST(DiskFileSystem, ExistsTolerances) {
    TempFolder folder;
    folder.write("d/a/b", "x");
    folder.write("plain.txt", "x");
    kvl::DiskFileSystem fs(folder / "d");
    EXPECT_TRUE(fs.exists(""));        // the root folder itself
    EXPECT_TRUE(fs.exists("a/./b"));   // tests d\a\b
    EXPECT_TRUE(fs.exists("a\\b\\\\")); // trailing separators are dropped
    EXPECT_TRUE(fs.exists("a/.\\./b"));
    EXPECT_FALSE(fs.exists("a/none"));
    EXPECT_FALSE(fs.exists("none/b"));
    EXPECT_FALSE(fs.exists("a/b/c")); // below a file
    EXPECT_FALSE(fs.exists(std::string(5000, 'n')));

    kvl::DiskFileSystem whole("");
    EXPECT_TRUE(whole.exists("C:"));
    EXPECT_FALSE(whole.exists(""));
    EXPECT_TRUE(whole.exists(folder / "plain.txt"));
}

TEST(DiskFileSystem, OtherSystemErrorsRaiseAndLog) {
    TempFolder folder;
    std::filesystem::create_symlink("loop", folder / "loop"); // resolving it fails with ELOOP
    kvl::DiskFileSystem fs(folder.path());
    kvl::LogCapture capture;
    try {
        fs.exists("loop");
        FAIL();
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(e.code(), ELOOP);
        EXPECT_EQ(std::string(e.what()).rfind("[File] Cannot determine if path exists \"loop\" => error code ", 0), 0u);
    }
    EXPECT_TRUE(capture.contains("ERR", "[DiskFileSystem] Cannot open path \"" + fs.root() + "loop\""));
    EXPECT_THROW(fs.is_directory("loop"), kvl::DiskError);
    EXPECT_THROW(fs.last_modified("loop"), kvl::DiskError);
    std::vector<std::string> out;
    try {
        fs.list(out, "loop", false);
        FAIL();
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[File] Cannot list dir \"loop\"", 0), 0u);
    }
    EXPECT_FALSE(fs.remove("loop/x"));
}

TEST(DiskFileSystem, ListingSkipsDotsAndSvnAndGivesBareNames) {
    TempFolder folder;
    folder.write("units/a.xml", "");
    folder.write("units/b.xml", "");
    folder.write("units/.svn/entries", "");
    folder.write("units/tanks/t.xml", "");
    kvl::DiskFileSystem fs(folder.path());
    std::vector<std::string> files{"kept"};
    fs.list(files, "units", false);
    EXPECT_EQ(sorted(files), (std::vector<std::string>{"a.xml", "b.xml", "kept"}));
    std::vector<std::string> folders;
    fs.list(folders, "/units/", true);
    EXPECT_EQ(folders, (std::vector<std::string>{"tanks"}));
    std::vector<std::string> top;
    fs.list(top, "", true);
    EXPECT_EQ(top, (std::vector<std::string>{"units"}));
    std::vector<std::string> none;
    fs.list(none, "missing", false);
    fs.list(none, "units/a.xml", false);
    EXPECT_TRUE(none.empty());
}

TEST(DiskFileSystem, DirectoriesTimesAndPaths) {
    TempFolder folder;
    folder.write("dir/f.txt", "x");
    kvl::DiskFileSystem fs(folder.path());
    EXPECT_TRUE(fs.is_directory("dir"));
    EXPECT_FALSE(fs.is_directory("dir/f.txt"));
    EXPECT_FALSE(fs.is_directory("none"));
    EXPECT_FALSE(fs.is_directory("dir/f.txt/x"));

    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const uint64_t now_ticks = static_cast<uint64_t>(since_1970.count() / 100) + 116444736000000000ull;
    const uint64_t modified = fs.last_modified("dir/f.txt");
    EXPECT_LT(modified > now_ticks ? modified - now_ticks : now_ticks - modified, 600000000ull); // 60 s
    EXPECT_EQ(fs.last_modified("none"), 0u);

    uint64_t offset = 7;
    int32_t size = 7;
    EXPECT_EQ(fs.system_path("dir\\f.txt", &offset, &size), folder / "dir/f.txt");
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(fs.full_path("dir\\f.txt"), "dir\\f.txt");
    EXPECT_EQ(fs.open_savegame("dir/f.txt", "r", 0, 0, "", 0).size(), 1u);
}

// A save opened for writing leaves the old file as it was until the new one
// is closed whole.
TEST(DiskFileSystem, ASaveReplacesTheOldFileOnlyWhenClosed) {
    TempFolder folder;
    folder.write("game.sav", "old save");
    kvl::DiskFileSystem fs(folder.path());
    {
        kvl::Archive archive = fs.open_savegame("game.sav", "w", 0, 0, "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(archive));
        archive.checked_write("new", 3);
        EXPECT_EQ(folder.read("game.sav"), "old save");
        EXPECT_TRUE(archive.close());
    }
    EXPECT_EQ(folder.read("game.sav"), "new");
}

TEST(DiskFileSystem, AbsoluteRootIsKept) {
    TempFolder folder;
    folder.write("x.txt", "x");
    kvl::DiskFileSystem fs(folder.path());
    ASSERT_EQ(folder.path()[0], '/');
    EXPECT_EQ(fs.root()[0], '\\');
    EXPECT_EQ(fs.root().back(), '\\');
    EXPECT_TRUE(fs.exists("x.txt"));
    fs.set_root("");
    EXPECT_EQ(fs.root(), "");
}

TEST(DiskFileSystem, MakeDirAndRemove) {
    TempFolder folder;
    kvl::DiskFileSystem fs(folder.path());
    EXPECT_TRUE(fs.make_dir("a"));
    EXPECT_FALSE(fs.make_dir("a"));
    EXPECT_FALSE(fs.make_dir("x/y")); // parents are not created
    folder.write("a/f.txt", "x");
    EXPECT_FALSE(fs.remove("a")); // not empty
    EXPECT_TRUE(fs.remove("a/f.txt"));
    EXPECT_TRUE(fs.remove("a"));
    EXPECT_FALSE(fs.exists("a"));
    EXPECT_FALSE(fs.remove("a"));
}

TEST(DiskFileSystem, PathsCannotClimbAboveTheRoot) {
    TempFolder folder;
    folder.write("secret.txt", "s");
    folder.write("root/inside/f.txt", "f");
    kvl::DiskFileSystem fs(folder / "root");
    EXPECT_TRUE(fs.exists("inside/../inside/f.txt"));
    EXPECT_FALSE(fs.exists("../secret.txt"));
    EXPECT_FALSE(fs.exists("inside/../../secret.txt"));
    EXPECT_FALSE(fs.is_directory(".."));
    EXPECT_EQ(fs.last_modified("../secret.txt"), 0u);
    std::vector<std::string> out;
    fs.list(out, "..", false);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs.remove("../secret.txt"));
    EXPECT_FALSE(fs.make_dir("../made"));
    try {
        fs.open("..\\secret.txt", "r", "", 0);
        FAIL();
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(e.code(), EACCES);
    }
    EXPECT_EQ(folder.read("secret.txt"), "s");
}

TEST(DiskFileSystem, MixedCaseDataPathResolvesOnDisk) {
    TempFolder folder;
    folder.write("Data/Units/Tank.XML", "<tank/>");
    kvl::DiskFileSystem fs(folder.path());
    EXPECT_TRUE(fs.exists("data\\units\\tank.xml"));
    EXPECT_TRUE(fs.is_directory("DATA/UNITS"));
    EXPECT_NE(fs.last_modified("data/units/TANK.xml"), 0u);
    std::vector<std::string> files;
    fs.list(files, "data\\units", false);
    EXPECT_EQ(files, (std::vector<std::string>{"Tank.XML"}));
    {
        kvl::Archive archive = fs.open("data\\units\\tank.xml", "r", "", 0);
        char out[7];
        ASSERT_EQ(archive.checked_read(out, 7), 7u);
        EXPECT_EQ(std::string(out, 7), "<tank/>");
    }
    {
        // Writing under another case rewrites the file that is there.
        kvl::Archive archive = fs.open("data/UNITS/tank.xml", "w", "", 0);
        archive.checked_write("new", 3);
    }
    EXPECT_EQ(folder.read("Data/Units/Tank.XML"), "new");
    std::vector<std::string> after;
    fs.list(after, "Data/Units", false);
    EXPECT_EQ(after.size(), 1u);
    // A new file in a folder named in another case goes into that folder.
    { fs.open("DATA/units/fresh.xml", "w", "", 0); }
    EXPECT_TRUE(std::filesystem::exists(folder / "Data/Units/fresh.xml"));
    EXPECT_TRUE(fs.make_dir("data/units/Sub"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Data/Units/Sub"));
    EXPECT_TRUE(fs.remove("DATA/UNITS/SUB"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Data/Units/Sub"));
}

} // namespace
