#include "platform/files/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class PlatformFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _root = fs::path(::testing::TempDir()) /
                ("kvl_platform_file_" + std::string(info->name()) + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(_root);
        fs::create_directories(_root);
    }
    void TearDown() override { fs::remove_all(_root); }

    std::string at(const std::string& relative) const { return (_root / relative).string(); }
    void write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories((_root / relative).parent_path());
        std::ofstream(_root / relative, std::ios::binary) << bytes;
    }

    fs::path _root;
};

TEST(FileTime, TicksSince1601) {
    EXPECT_EQ(platform::file_time_ticks(0, 0), 116444736000000000ull);
    EXPECT_EQ(platform::file_time_ticks(-11644473600LL, 0), 0u);
    EXPECT_EQ(platform::file_time_ticks(1, 999999999), 116444736000000000ull + 10000000ull + 9999999ull);
}

TEST(FilePaths, BackslashesBecomeSlashes) {
    EXPECT_EQ(platform::os_path("\\tmp\\a/b\\"), "/tmp/a/b/");
    EXPECT_EQ(platform::os_path("C:\\x"), "C:/x");
}

TEST_F(PlatformFile, CaseResolutionMatchesMissingComponents) {
    write("Data/Units/Tank.XML", "t");
    EXPECT_EQ(platform::resolve_path_case(at("Data/Units/Tank.XML")), at("Data/Units/Tank.XML"));
    EXPECT_EQ(platform::resolve_path_case(at("data/UNITS/tank.xml")), at("Data/Units/Tank.XML"));
    // The first component that matches nothing ends the resolution.
    EXPECT_EQ(platform::resolve_path_case(at("data/none/TANK.xml")), at("Data/none/TANK.xml"));
    EXPECT_EQ(platform::resolve_path_case(at("data/units/")), at("Data/Units/"));
}

TEST_F(PlatformFile, CaseResolutionPrefersTheSmallestOfSeveralMatches) {
    write("dir/readme", "a");
    write("dir/README", "b");
    write("dir/ReadMe", "c");
    EXPECT_EQ(platform::resolve_path_case(at("dir/readme")), at("dir/readme"));
    EXPECT_EQ(platform::resolve_path_case(at("dir/rEADME")), at("dir/README"));
}

TEST_F(PlatformFile, CaseResolutionSeesFilesAddedAfterAnEarlierLookup) {
    write("d/a.txt", "a");
    EXPECT_EQ(platform::resolve_path_case(at("d/NEW.TXT")), at("d/NEW.TXT"));
    write("d/New.txt", "n");
    EXPECT_EQ(platform::resolve_path_case(at("d/NEW.TXT")), at("d/New.txt"));
    fs::remove(_root / "d/New.txt");
    EXPECT_EQ(platform::resolve_path_case(at("d/NEW.TXT")), at("d/NEW.TXT"));
}

TEST_F(PlatformFile, OpenCreationModes) {
    int error = 0;
    const unsigned rw = platform::file_access_read | platform::file_access_write;
    EXPECT_EQ(platform::open_file(at("none"), platform::file_access_read, platform::FileCreation::open_existing,
                                  false, error),
              -1);
    EXPECT_EQ(error, ENOENT);

    write("f", "abcdef");
    int fd = platform::open_file(at("f"), rw, platform::FileCreation::open_always, false, error);
    ASSERT_GE(fd, 0);
    uint64_t size = 0;
    EXPECT_TRUE(platform::file_size(fd, size, error));
    EXPECT_EQ(size, 6u);
    platform::close_file(fd);

    fd = platform::open_file(at("f"), rw, platform::FileCreation::create_always, false, error);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::file_size(fd, size, error));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(platform::write_file_at(fd, "xyz", 3, 2, error), 3);
    char out[8] = {};
    EXPECT_EQ(platform::read_file_at(fd, out, 8, 0, error), 5);
    EXPECT_EQ(std::string(out, 5), std::string("\0\0xyz", 5));
    platform::close_file(fd);

    // A folder is not a file.
    fs::create_directories(_root / "folder");
    EXPECT_EQ(platform::open_file(at("folder"), platform::file_access_read, platform::FileCreation::open_existing,
                                  false, error),
              -1);
    EXPECT_EQ(error, EISDIR);

    // Creating needs write access.
    EXPECT_EQ(platform::open_file(at("g"), platform::file_access_read, platform::FileCreation::open_always, false,
                                  error),
              -1);
    EXPECT_FALSE(fs::exists(_root / "g"));
}

TEST_F(PlatformFile, UnbufferedReadsOfWholeBlocks) {
    std::string bytes(3 * 4096 + 100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    write("u", bytes);
    int error = 0;
    int fd = platform::open_file(at("u"), platform::file_access_read, platform::FileCreation::open_existing, true,
                                 error);
    ASSERT_GE(fd, 0);
    void* buffer = std::aligned_alloc(4096, 4 * 4096);
    EXPECT_EQ(platform::read_file_at(fd, buffer, 4 * 4096, 0, error), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(std::string(static_cast<char*>(buffer), bytes.size()), bytes);
    // An unaligned request is still served.
    char small[3];
    EXPECT_EQ(platform::read_file_at(fd, small, 3, 4095, error), 3);
    EXPECT_EQ(std::string(small, 3), bytes.substr(4095, 3));
    std::free(buffer);
    platform::close_file(fd);
}

TEST_F(PlatformFile, FoldersAndListing) {
    EXPECT_EQ(platform::make_directory(at("a")), 0);
    EXPECT_EQ(platform::make_directory(at("a")), EEXIST);
    EXPECT_EQ(platform::make_directory(at("x/y")), ENOENT);
    write("a/f", "f");
    EXPECT_EQ(platform::make_directory(at("a/sub")), 0);
    std::vector<platform::DirectoryEntry> entries;
    EXPECT_EQ(platform::list_directory(at("A"), entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries)
        EXPECT_EQ(entry.directory, entry.name == "sub");
    EXPECT_EQ(platform::remove_directory(at("a")), ENOTEMPTY);
    EXPECT_EQ(platform::rename_path(at("A/F"), at("a/g")), 0);
    EXPECT_TRUE(fs::exists(_root / "a/g"));
    EXPECT_EQ(platform::remove_file(at("a/G")), 0);
    EXPECT_EQ(platform::remove_directory(at("a/SUB")), 0);
    EXPECT_EQ(platform::remove_directory(at("a")), 0);
    platform::PathInfo info;
    EXPECT_EQ(platform::path_info(at("a"), info), ENOENT);
}

} // namespace
