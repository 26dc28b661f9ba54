#include "application/application_sample.h"
#include "utility/file_tree_walker.h"
#include "sample_reference.h"

#include "../../../korvelx/tests/files/temp_folder.h"
#include "../../../korvelx/tests/layered/bundle_writer.h"

#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/bundle_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl_test::BundleWriter;
using kvl_test::TempFolder;

// A disk folder installed as the virtual file system; bundles may be mounted
// above it.
struct DataFolder {
    TempFolder folder;
    kvl::PriorityFileSystem* stack = new kvl::PriorityFileSystem;
    kvl::VirtualFileSystem vfs{std::unique_ptr<kvl::FileSystem>(stack)};
    std::vector<std::unique_ptr<kvl::FileSystem>> mounted;

    DataFolder() { stack->mount("", new kvl::DiskFileSystem(folder.path()), 300, false, true); }
    void write(const std::string& path, const std::string& bytes) const { folder.write(path, bytes); }
    void mount_bundle(const std::string& path) {
        auto bundle = std::make_unique<kvl::BundleFileSystem>(&vfs.top());
        ASSERT_TRUE(bundle->open_bundle(path));
        stack->mount("", bundle.get(), 10, false, false);
        mounted.push_back(std::move(bundle));
    }
};

// Bytes that differ at every offset of a short period, so that blocks from
// different offsets differ.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

uint32_t word_at(const std::string& bytes, size_t at) {
    uint32_t word = 0;
    for (int i = 3; i >= 0; --i)
        word = word << 8 | static_cast<uint8_t>(bytes[at + i]);
    return word;
}

uint32_t generator_step(uint32_t seed) { return seed * 1664525u + 1013904223u; }

struct FileCase {
    const char* name;
    bool present;
    size_t size;
    uint32_t seed;
    size_t offset; // of the block fed
    size_t length;
    bool adds_words;
};

TEST(SampleFile, FeedsOneBlockAtTheSeedsFractionOfTheFile) {
    const FileCase cases[] = {
        {"missing path only steps the seed", false, 0, 0x3F800000, 0, 0, false},
        {"empty file only steps the seed", true, 0, 0x3F800000, 0, 0, false},
        {"5 bytes are fed whole without adding to the seed", true, 5, 0xFFFFFFFF, 0, 5, false},
        {"8 bytes do not add either", true, 8, 0x12345678, 0, 8, false},
        {"9 bytes add their first two words", true, 9, 0x3F800000, 0, 9, true},
        {"512 bytes are read whole from 0", true, 512, 0xFFFFFFFF, 0, 512, true},
        {"half the seed range reads from half the file", true, 2000, 0x80000000, 1000, 512, true},
        {"the block ends at the end of the file", true, 2000, 0xFFFFFFFF, 1488, 512, true},
        {"seed 0 reads from 0", true, 2000, 0, 0, 512, true},
        {"a quarter, rounded down", true, 1001, 0x40000000, 250, 512, true},
    };
    for (const FileCase& c : cases) {
        DataFolder data;
        const std::string bytes = pattern(c.size);
        if (c.present)
            data.write("data/file.bin", bytes);

        SamplingState state;
        state.seed = c.seed;
        kvl::MD5 digest;
        sample_file("data/file.bin", state, digest);

        const std::string fed = bytes.substr(c.offset, c.length);
        EXPECT_EQ(digest.hex_digest(), kvl::MD5(fed).hex_digest()) << c.name;
        const uint32_t added = c.adds_words ? word_at(fed, 0) + word_at(fed, 4) : 0;
        EXPECT_EQ(state.seed, generator_step(c.seed + added)) << c.name;
    }
}

TEST(SampleFile, OffsetsOfFilesBeyondFourGigabytes) {
    // Sparse: five GiB of which only the sampled block is written.
    DataFolder data;
    const std::string path = data.folder / "huge.bin";
    const uint64_t size = 5ull << 30;
    const uint64_t offset = 0xA0000000; // half of the file for seed 2^31
    const std::string block = pattern(512);
    {
        std::ofstream(path, std::ios::binary).put('\0');
        std::filesystem::resize_file(path, size);
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    SamplingState state;
    state.seed = 0x80000000;
    kvl::MD5 digest;
    sample_file("huge.bin", state, digest);
    EXPECT_EQ(digest.hex_digest(), kvl::MD5(block).hex_digest());
}

TEST(SampleFile, BundledAndLooseDataSampleAlike) {
    DataFolder data;
    const std::string bytes = pattern(3000);
    BundleWriter writer(2);
    writer.file("packed/file.bin", bytes);
    writer.file_range("packed/broken.bin", 1u << 20, 600); // lies past the bundle's end
    data.write("bundles/quick.bundle", writer.build());
    data.write("loose/file.bin", bytes);
    data.mount_bundle("bundles/quick.bundle");

    for (uint32_t seed : {0u, 0x3F800000u, 0x9E3779B9u}) {
        SamplingState packed;
        packed.seed = seed;
        SamplingState loose;
        loose.seed = seed;
        kvl::MD5 packed_digest;
        kvl::MD5 loose_digest;
        sample_file("packed/file.bin", packed, packed_digest);
        sample_file("loose/file.bin", loose, loose_digest);
        EXPECT_EQ(packed.seed, loose.seed);
        EXPECT_EQ(packed_digest.hex_digest(), loose_digest.hex_digest());
    }

    // A read that fails inside an existing file is the caller's error.
    SamplingState state;
    kvl::MD5 digest;
    EXPECT_ANY_THROW(sample_file("packed/broken.bin", state, digest));
}

TEST(SampleData, WithNoDataTheDigestCoversTheTextAndTheSeed) {
    DataFolder data;
    EXPECT_EQ(sample_data(1.0f, {"data/missing.txt"}),
              kvl::MD5(std::string("kvlx\x00\x00\x80\x3f", 8)).hex_digest());
    EXPECT_EQ(sample_data(-2.0f, {}), kvl::MD5(std::string("kvlx\x00\x00\x00\xc0", 8)).hex_digest());
}

// Bundles, extra files and a localised tree with folders the walk skips and
// folders it takes.
void write_tree(const DataFolder& data) {
    BundleWriter quick(2);
    quick.file("data/units/tank.xml", pattern(900));
    quick.file("data/units/jeep.xml", "<unit/>");
    data.write("bundles/quick.bundle", quick.build());
    BundleWriter patch(1);
    patch.file("data/fix.txt", "fixed");
    data.write("bundles/patch.bundle", patch.build());

    data.write("data/a.txt", pattern(700));
    data.write("data/b.txt", "tiny");
    data.write("local/en/strings/menu.txt", pattern(600));    // skipped
    data.write("local/en/sound/voice.ogg", pattern(800));     // skipped
    data.write("local/en/movies/intro.bik", pattern(800));    // skipped
    data.write("local/en/fonts/big.fnt", pattern(800));       // skipped
    data.write("local/en/soundtrack/theme.ogg", pattern(4000)); // only begins with "sound"
    data.write("local/en/Strings/other.txt", pattern(50));    // another case
    data.write("local/en/deep/strings/x.txt", pattern(10));   // three levels down
    data.write("local/sound/voice.ogg", pattern(1500));       // one level down
    data.write("local/de/sound", pattern(20));                // a file, not a folder
    data.write("local/de/text.txt", pattern(513));
    data.write("local/readme.txt", "");
}

TEST(SampleData, MatchesTheReferenceAndFollowsTheSampledBytes) {
    DataFolder data;
    write_tree(data);
    kvl_test::SampleReferenceBuilder reference(data.folder.path());
    const std::vector<std::string> extra{"data/a.txt", "data/missing.txt", "data/b.txt"};

    for (float seed : {1.0f, 0.0f, -3.5f, 12345.678f}) {
        const std::string digest = sample_data(seed, extra);
        EXPECT_EQ(digest, reference.digest(seed, extra).digest) << seed;
        EXPECT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(sample_data(seed, extra), digest) << "the same seed on the same data";
    }
    EXPECT_NE(sample_data(1.0f, extra), sample_data(2.0f, extra));
    EXPECT_NE(sample_data(1.0f, extra), sample_data(1.0f, {"data/b.txt", "data/a.txt"}));

    // A byte inside a sampled block changes the digest; the skipped folders'
    // files and a byte outside every block do not.
    const kvl_test::SampleReference before = reference.digest(1.0f, extra);
    const std::string original = sample_data(1.0f, extra);
    data.write("local/en/strings/menu.txt", "changed");
    data.write("local/en/sound/new.ogg", "added");
    EXPECT_EQ(sample_data(1.0f, extra), original);

    const kvl_test::SampledBlock& block = before.blocks.front(); // bundles/quick.bundle
    ASSERT_EQ(block.path, "bundles/quick.bundle");
    std::string bundle = data.folder.read(block.path);
    ASSERT_GT(bundle.size(), block.offset + block.length);
    bundle[block.offset + block.length] ^= 0x5A;
    data.write(block.path, bundle);
    EXPECT_EQ(sample_data(1.0f, extra), original);
    bundle[block.offset + block.length / 2] ^= 0x01;
    data.write(block.path, bundle);
    const std::string changed = sample_data(1.0f, extra);
    EXPECT_NE(changed, original);
    EXPECT_EQ(changed, reference.digest(1.0f, extra).digest);

    // Names of walked files count even when no pick reads them.
    data.write("local/en/soundtrack/extra.ogg", "");
    EXPECT_NE(sample_data(1.0f, extra), changed);
}

TEST(FileTreeWalker, ExaminesTheLastListedFirstAndSkipsOnRequest) {
    // Through a bundle alone, which lists in a fixed order: files, then folders.
    TempFolder folder;
    BundleWriter writer(2);
    writer.file("t/a", "1");
    writer.file("t/b", "2");
    writer.file("t/c/x", "3");
    writer.file("t/d/y", "4");
    folder.write("tree.bundle", writer.build());
    auto disk = std::make_unique<kvl::DiskFileSystem>(folder.path());
    kvl::DiskFileSystem* disk_files = disk.get();
    kvl::VirtualFileSystem disk_vfs(std::move(disk)); // the bundle opens through it
    auto bundle = std::make_unique<kvl::BundleFileSystem>(disk_files);
    ASSERT_TRUE(bundle->open_bundle("tree.bundle"));
    kvl::VirtualFileSystem vfs(std::move(bundle));

    for (bool skip_d : {false, true}) {
        FileTreeWalker walker("t");
        EXPECT_EQ(walker.current(), "t");
        std::vector<std::string> seen;
        while (walker.next()) {
            seen.push_back(walker.current());
            if (skip_d && walker.current() == "t/d")
                walker.set_skip(true);
        }
        EXPECT_EQ(walker.current(), "");
        const std::vector<std::string> expected =
            skip_d ? std::vector<std::string>{"t/d", "t/c", "t/c/x", "t/b", "t/a"}
                   : std::vector<std::string>{"t/d", "t/d/y", "t/c", "t/c/x", "t/b", "t/a"};
        EXPECT_EQ(seen, expected);
    }

    FileTreeWalker absent("none");
    EXPECT_FALSE(absent.next());
}

TEST(FileTreeWalker, DoesNotEnterALinkedFolder) {
    // A link back up the tree would make the walk endless.
    DataFolder data;
    write_tree(data);
    std::filesystem::create_directory_symlink("..", data.folder / "local/en/up");
    kvl::LogCapture capture;
    const std::vector<std::string> extra{"data/a.txt"};
    EXPECT_EQ(sample_data(5.0f, extra), kvl_test::SampleReferenceBuilder(data.folder.path()).digest(5.0f, extra).digest);
    EXPECT_TRUE(capture.contains("WRN", "[FileTreeWalker] Not entering local/en/up: it is a link"));
}

} // namespace
