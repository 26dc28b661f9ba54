#include "../files/temp_folder.h"
#include "layered_test_support.h"
#include "bundle_writer.h"
#include "korvelx/utility/layered/bundle_filesystem.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using kvl_test::BundleStream;
using kvl_test::BundleWriter;
using kvl_test::TempFolder;
using kvl_test::read_all;

std::vector<std::string> listing(kvl::FileSystem& fs, const std::string& path, bool directories) {
    std::vector<std::string> names;
    fs.list(names, path, directories);
    return names;
}

// A disk folder in a priority file system installed as the virtual file
// system, through which bundles open.
struct BundleFolder {
    TempFolder folder;
    kvl::PriorityFileSystem* stack = new kvl::PriorityFileSystem;
    kvl::VirtualFileSystem vfs{std::unique_ptr<kvl::FileSystem>(stack)};
    BundleFolder() { stack->mount("", new kvl::DiskFileSystem(folder.path()), 300, false, true); }

    void write(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }
};

BundleWriter sample(uint32_t version) {
    BundleWriter writer(version);
    writer.file("a.txt", "hello");
    writer.file("d/b.txt", "inner");
    writer.file("x.xml", "");
    writer.deletion_mark("old.xml", false);
    writer.deletion_mark("levels", true);
    return writer;
}

class BundleVersions : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BundleVersions, ListsAndReads) {
    BundleFolder disk;
    disk.write("patch.bundle", sample(GetParam()).build());
    kvl::BundleFileSystem bundle(&disk.vfs.top());
    ASSERT_TRUE(bundle.open_bundle("patch.bundle"));

    EXPECT_TRUE(bundle.exists("d/b.txt"));
    EXPECT_TRUE(bundle.exists("d\\b.txt"));
    EXPECT_TRUE(bundle.exists("/d//b.txt/"));
    EXPECT_TRUE(bundle.is_directory("d"));
    EXPECT_FALSE(bundle.is_directory("a.txt"));
    EXPECT_FALSE(bundle.exists("a.txt/inside"));
    EXPECT_EQ(listing(bundle, "", false), (std::vector<std::string>{"a.txt", "old.xml~", "x.xml"}));
    EXPECT_EQ(listing(bundle, "", true), (std::vector<std::string>{"d", "levels~"}));
    EXPECT_EQ(listing(bundle, "d", false), (std::vector<std::string>{"b.txt"}));
    EXPECT_TRUE(listing(bundle, "levels", false).empty());

    EXPECT_EQ(bundle.missing("old.xml"), kvl::path_removed);
    EXPECT_FALSE(bundle.exists("old.xml"));
    EXPECT_EQ(bundle.missing("levels/a/b.xml"), kvl::path_removed);
    EXPECT_EQ(bundle.missing("none.txt"), kvl::path_absent);
    EXPECT_EQ(bundle.missing("a.txt"), kvl::path_present);

    EXPECT_EQ(read_all(bundle.open("a.txt", "r", "", 0)), "hello");
    EXPECT_EQ(read_all(bundle.open("a.txt", "a", "", 0)), "hello");
    EXPECT_EQ(read_all(bundle.open("d/b.txt", "r", "", 0)), "inner");
    EXPECT_EQ(bundle.open("a.txt", "r", "", 0).name(), "a.txt");
    EXPECT_FALSE(kvl::is_valid_archive(bundle.open("a.txt", "w", "", 0)));
    EXPECT_FALSE(kvl::is_valid_archive(bundle.open("d", "r", "", 0)));
    EXPECT_FALSE(kvl::is_valid_archive(bundle.open("old.xml", "r", "", 0)));
    kvl::Archive empty = bundle.open("x.xml", "r", "", 0);
    ASSERT_TRUE(kvl::is_valid_archive(empty));
    EXPECT_EQ(empty.size(), 0u);

    // A window cannot be read or grown past its entry.
    kvl::Archive a = bundle.open("a.txt", "r", "", 0);
    char six[6];
    EXPECT_THROW(a.checked_read(six, 6), std::range_error);
    EXPECT_THROW(a.checked_write("z", 1), std::exception);

    EXPECT_FALSE(bundle.make_dir("new"));
    EXPECT_FALSE(bundle.remove("a.txt"));
    EXPECT_TRUE(bundle.is_read_only());
    EXPECT_THROW(bundle.open_savegame("a.txt", "r", 0, 0, "", 0), kvl::ErrorWithCStack);
}

INSTANTIATE_TEST_SUITE_P(Bundles, BundleVersions, ::testing::Values(1u, 2u));

TEST(BundleFileSystem, NativePathsAndTimes) {
    BundleFolder disk;
    disk.write("patch.bundle", sample(2).build());
    disk.write("d/b.txt", "loose");
    kvl::BundleFileSystem bundle(&disk.vfs.top());
    ASSERT_TRUE(bundle.open_bundle("patch.bundle"));

    uint64_t offset = 7;
    int32_t size = 7;
    EXPECT_EQ(bundle.system_path("a.txt", &offset, &size), disk.folder / "patch.bundle");
    EXPECT_EQ(size, 5);
    kvl::Archive whole = disk.vfs.open("patch.bundle", "r", "", 0);
    std::string bytes = read_all(whole);
    EXPECT_EQ(bytes.substr(offset, 5), "hello");

    kvl::LogCapture capture;
    EXPECT_EQ(bundle.system_path("x.xml", &offset, &size), "x.xml");
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(capture.contains("ERR", "[BundleFileSystem] system_path() for non-existing file."));

    EXPECT_EQ(bundle.system_path("d/b.txt"), disk.folder / "d/b.txt");
    EXPECT_EQ(bundle.system_path("a.txt"), "bundle_a.txt");

    EXPECT_EQ(bundle.last_modified("a.txt"), disk.vfs.last_modified("patch.bundle"));
    EXPECT_NE(bundle.last_modified("a.txt"), 0u);
    EXPECT_THROW(bundle.last_modified("old.xml"), kvl::ErrorWithCStack);
}

TEST(BundleFileSystem, MissingBundleIsAnAnswer) {
    BundleFolder disk;
    kvl::LogCapture capture;
    kvl::BundleFileSystem bundle(&disk.vfs.top());
    EXPECT_TRUE(bundle.is_open());
    EXPECT_FALSE(bundle.open_bundle("bundles/none.bundle"));
    EXPECT_FALSE(bundle.is_open());
    EXPECT_TRUE(capture.contains("INF", "[BundleFileSystem] Did not find bundle bundles/none.bundle"));
    EXPECT_FALSE(bundle.exists("a.txt"));
    EXPECT_TRUE(listing(bundle, "", false).empty());
}

TEST(BundleFileSystem, OddRecordsAsTheFormatSays) {
    BundleFolder disk;
    // Version 3 reads nothing; the magic is never checked.
    disk.write("v3.bundle", BundleStream(2).header(3).file("a.txt", 0, 1).end().bytes());
    // Version 1 file offsets are the code read unsigned.
    disk.write("v1.bundle", BundleStream(1).header(1, "XXXX").file("far.bin", 4000000000u, 9).end().bytes());
    // The first of two equal names wins, with everything below it; unknown tags are skipped.
    disk.write("dup.bundle", BundleStream(2)
                                 .header(2)
                                 .directory("d")
                                 .file("first.txt", 16, 1)
                                 .end()
                                 .byte(77)
                                 .directory("d", false)
                                 .file("second.txt", 16, 1)
                                 .end()
                                 .file("d", 16, 1)
                                 .end()
                                 .bytes());

    kvl::BundleFileSystem v3(&disk.vfs.top());
    ASSERT_TRUE(v3.open_bundle("v3.bundle"));
    EXPECT_FALSE(v3.exists("a.txt"));

    kvl::BundleFileSystem v1(&disk.vfs.top());
    ASSERT_TRUE(v1.open_bundle("v1.bundle"));
    uint64_t offset = 0;
    v1.system_path("far.bin", &offset, nullptr);
    EXPECT_EQ(offset, 4000000000u);
    // Its range lies far outside the file: an error, not a read of foreign bytes.
    EXPECT_THROW(v1.open("far.bin", "r", "", 0), kvl::DiskError);

    kvl::BundleFileSystem dup(&disk.vfs.top());
    ASSERT_TRUE(dup.open_bundle("dup.bundle"));
    EXPECT_TRUE(dup.is_directory("d"));
    EXPECT_TRUE(dup.exists("d/first.txt"));
    EXPECT_FALSE(dup.exists("d/second.txt"));
}

// Damaged bundles: every one fails in open_bundle with an exception and
// leaves an empty bundle behind.
TEST(BundleFileSystem, DamagedBundlesFailCleanly) {
    std::string deep_v2 = BundleStream(2).header(2).bytes();
    std::string deep_v1 = BundleStream(1).header(1).bytes();
    for (int i = 0; i < 5000; ++i) {
        deep_v2 += BundleStream(2).directory("d").bytes();
        deep_v1 += BundleStream(1).directory("d").bytes();
    }
    const std::string valid = sample(2).build();
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty file", ""},
        {"short header", "BNDL\x02\0\0"},
        {"header without directory", BundleStream(2).header(2).bytes()},
        {"v1 header without directory", BundleStream(1).header(1).bytes()},
        {"file record cut short", BundleStream(2).header(2).byte(2).u32(100).bytes()},
        {"v1 code cut short", BundleStream(1).header(1).raw("\xfe\xff").bytes()},
        {"name without end", BundleStream(2).header(2).byte(1).byte(1).raw("levels").bytes()},
        {"directory never closed", BundleStream(2).header(2).directory("d").file("a", 0, 0).bytes()},
        {"root never closed", BundleStream(2).header(2).file("a", 0, 0).bytes()},
        {"unknown tags to the end", BundleStream(2).header(2).raw(std::string(1000, '\x09')).bytes()},
        {"v2 directories nested without bound", deep_v2},
        {"v1 directories nested without bound", deep_v1},
        {"valid bundle cut inside its directory", valid.substr(0, 40)},
    };
    for (const auto& row : rows) {
        BundleFolder disk;
        disk.write("damaged.bundle", row.bytes);
        kvl::BundleFileSystem bundle(&disk.vfs.top());
        EXPECT_THROW(bundle.open_bundle("damaged.bundle"), std::exception) << row.name;
        EXPECT_FALSE(bundle.is_open()) << row.name;
        EXPECT_FALSE(bundle.exists("d")) << row.name;
        EXPECT_EQ(bundle.missing("a"), kvl::path_absent) << row.name;
        EXPECT_TRUE(listing(bundle, "", true).empty()) << row.name;
    }
}

// Entries whose range leaves the bundle file raise the bundle's DiskError,
// naming the bundle, never std::range_error.
TEST(BundleFileSystem, EntriesOutsideTheFileRaiseDiskError) {
    const struct {
        const char* name;
        uint32_t offset, size;
    } rows[] = {
        {"offset past the end", 100000, 1},
        {"size past the end", 16, 100000},
        {"offset and size past 4 GiB", 0xFFFFFFF0u, 0x20},
        {"last byte one past the end", 0, 0},
    };
    for (const auto& row : rows) {
        BundleFolder disk;
        std::string bytes = BundleStream(2).header(2).file("a.bin", row.offset, row.size).end().bytes();
        if (row.size == 0) {
            // Sized after the fact: the entry ends exactly one byte past the file.
            bytes = BundleStream(2).header(2).file("a.bin", 0, static_cast<uint32_t>(bytes.size() + 1)).end().bytes();
        }
        disk.write("damaged.bundle", bytes);
        kvl::BundleFileSystem bundle(&disk.vfs.top());
        ASSERT_TRUE(bundle.open_bundle("damaged.bundle")) << row.name;
        try {
            bundle.open("a.bin", "r", "", 0);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const kvl::DiskError& error) {
            EXPECT_NE(std::string(error.what()).find("damaged.bundle"), std::string::npos) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << row.name << ": " << error.what();
        }
    }
}

// Every prefix of a valid bundle either fails to open or serves its files
// correctly, and every single-byte change opens or fails without a crash.
TEST(BundleFileSystem, CutAndFlippedBundlesNeverCrash) {
    const std::string valid = sample(2).build();
    BundleFolder disk;
    for (size_t length = 0; length <= valid.size(); ++length) {
        disk.write("cut.bundle", valid.substr(0, length));
        kvl::BundleFileSystem bundle(&disk.vfs.top());
        try {
            if (!bundle.open_bundle("cut.bundle"))
                continue;
        } catch (const std::exception&) {
            continue;
        }
        for (const char* name : {"a.txt", "d/b.txt"}) {
            try {
                const std::string bytes = read_all(bundle.open(name, "r", "", 0));
                EXPECT_EQ(bytes, std::string(name) == "a.txt" ? "hello" : "inner") << length;
            } catch (const kvl::DiskError&) {
                EXPECT_LT(length, valid.size());
            }
        }
    }
    for (size_t at = 0; at < valid.size(); ++at) {
        for (int value : {0x00, 0x03, 0xff}) {
            std::string flipped = valid;
            flipped[at] = static_cast<char>(value);
            disk.write("flipped.bundle", flipped);
            kvl::BundleFileSystem bundle(&disk.vfs.top());
            try {
                bundle.open_bundle("flipped.bundle");
                std::vector<std::string> names;
                bundle.list(names, "", false);
                bundle.list(names, "d", false);
                for (const std::string& name : {std::string("a.txt"), std::string("d/b.txt"), std::string("x.xml")})
                    if (bundle.exists(name))
                        read_all(bundle.open(name, "r", "", 0));
            } catch (const std::exception&) {
            }
        }
    }
}

// The lookup cache is shared by the main thread and the file streamer.
TEST(BundleFileSystem, LookupsFromTwoThreadsKeepTheirAnswers) {
    BundleFolder disk;
    disk.write("patch.bundle", sample(2).build());
    kvl::BundleFileSystem bundle(&disk.vfs.top());
    ASSERT_TRUE(bundle.open_bundle("patch.bundle"));
    std::atomic<int> wrong{0};
    auto hammer = [&](const std::string& path, int expected) {
        for (int i = 0; i < 20000; ++i)
            if (bundle.missing(path) != expected || (expected == kvl::path_present) != bundle.exists(path))
                ++wrong;
    };
    std::thread other(hammer, "old.xml", kvl::path_removed);
    hammer("d/b.txt", kvl::path_present);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(BundleFileSystem, OpensAreLoggedWhenAsked) {
    BundleFolder disk;
    disk.write("patch.bundle", sample(2).build());
    kvl::BundleFileSystem bundle(&disk.vfs.top());
    ASSERT_TRUE(bundle.open_bundle("patch.bundle"));
    kvl::FileAccessLogger logger;
    logger.open(disk.folder / "log.xml");
    bundle.open("a.txt", "r", "", 0);
    kvl::BundleFileSystem::set_log_opens(true);
    bundle.open("d/b.txt", "r", "", 0);
    kvl::BundleFileSystem::set_log_opens(false);
    logger.close();
    const std::string log = disk.folder.read("log.xml");
    EXPECT_EQ(log.find("a.txt"), std::string::npos);
    EXPECT_NE(log.find("path=\"d\\b.txt\" flags=\"bundle: patch.bundle\""), std::string::npos) << log;
}

} // namespace
