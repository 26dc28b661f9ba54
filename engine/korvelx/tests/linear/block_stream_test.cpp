#include "korvelx/utility/linear/compressed_file_store.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "linear_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using kvl::linearfile::CompressedStream;
using kvl::linearfile::LinearFileOptions;
using kvl_test::LinearEnv;
using kvl_test::LinearWriter;
using kvl_test::sample_bytes;

constexpr uint32_t block = 65536;

// One file of `blocks` whole blocks (plus `extra` bytes) in a linear file.
struct StreamFixture {
    LinearEnv env;
    LinearWriter writer;
    std::unique_ptr<kvl::DataStore> store;
    kvl::linearfile::LinearFile* lin = nullptr;

    StreamFixture(uint32_t blocks, uint32_t extra, LinearFileOptions options) {
        writer.add_linear_file("big", {writer.add_file("", "big", sample_bytes(blocks * block + extra, 77))});
        writer.write(env.folder.path(), "game");
        env.load();
        lin = &env.open_linear(0, options);
        store.reset(lin->open("", "big"));
    }
    CompressedStream& stream() { return *lin->stream().get(); }
    std::string expected(uint32_t at, uint32_t length) const { return writer.bytes(0).substr(at, length); }
    std::string read(uint32_t at, uint32_t length) {
        std::string out(length, '\0');
        stream().read(at, out.data(), static_cast<int32_t>(length));
        return out;
    }
};

LinearFileOptions chunks(int32_t count, bool threaded) {
    LinearFileOptions options;
    options.lf_decompress_blocks = count;
    options.lf_decompress_threaded = threaded;
    return options;
}

// Waits (boundedly) until the cache holds the blocks.
bool pool_becomes(CompressedStream& stream, const std::vector<int32_t>& blocks) {
    for (int i = 0; i < 20000; ++i) {
        if (stream.pooled_blocks() == blocks)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(CompressedStream, ReadEndingAtABlockBoundaryTouchesNoFurtherBlock) {
    StreamFixture f(2, 0, chunks(3, false));
    EXPECT_EQ(f.read(100, block - 100), f.expected(100, block - 100));
    EXPECT_EQ(f.stream().pooled_blocks(), (std::vector<int32_t>{0, -1, -1}));
    EXPECT_EQ(f.read(2 * block - 10, 10), f.expected(2 * block - 10, 10));
    EXPECT_EQ(f.read(block - 5, 10), f.expected(block - 5, 10));
    EXPECT_THROW(f.read(2 * block - 10, 11), kvl::ErrorWithCStack);
    EXPECT_THROW(f.read(0, 0), kvl::ErrorWithCStack);
}

TEST(CompressedStream, SingleChunkReloadsOnEveryBlockChange) {
    StreamFixture f(3, 500, chunks(1, false));
    EXPECT_EQ(kvl_test::read_all(f.store.get(), 5000), f.writer.bytes(0));
    EXPECT_EQ(f.read(10, 100), f.expected(10, 100));
}

TEST(CompressedStream, JumpBackReusesTheOldestChunkAndReportsTheSeek) {
    StreamFixture f(10, 0, chunks(3, false));
    for (uint32_t b : {7u, 8u, 9u})
        EXPECT_EQ(f.read(b * block, 16), f.expected(b * block, 16));
    std::string out(16, '\0');
    const int32_t distance = f.stream().read(0, out.data(), 16);
    EXPECT_LT(distance, 0);
    EXPECT_EQ(out, f.expected(0, 16));
    EXPECT_EQ(f.stream().pooled_blocks(), (std::vector<int32_t>{0, 9, 8}));
    // Through the file's store the seek is logged and counted.
    for (uint32_t b : {7u, 8u, 9u})
        f.read(b * block, 16);
    char buffer[16];
    EXPECT_EQ(f.store->read(0, buffer, 16), 16u);
    EXPECT_TRUE(f.env.log.contains("WRN", "[LinearFile] Seek [linear/big] -"));
    EXPECT_TRUE(f.env.log.contains("WRN", " bytes - big"));
    EXPECT_GE(f.lin->seeks(), 1u);
}

TEST(CompressedStream, ThreadedNeedsTwoChunks) {
    kvl::ThreadManager threads("kvlMain");
    try {
        StreamFixture f(2, 0, chunks(1, true));
        FAIL() << "constructed";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("threaded version of the CompressedStream"), std::string::npos);
    }
}

TEST(CompressedStream, CacheThreadFillsAheadThenWaits) {
    kvl::ThreadManager threads("kvlMain");
    StreamFixture f(8, 0, chunks(4, true));
    EXPECT_TRUE(f.env.log.contains("INF", "[ThreadManager] Creating thread kvlLinearFileCache"));
    // No read yet: blocks 0 to 3, then block 0's chunk goes to block 4.
    EXPECT_TRUE(pool_becomes(f.stream(), {1, 2, 3, 4}));
    EXPECT_TRUE(f.stream().prefetching());
}

TEST(CompressedStream, ThreadedSequentialReadEqualsTheSource) {
    kvl::ThreadManager threads("kvlMain");
    for (int32_t count : {2, 3, 8}) {
        StreamFixture f(12, 1234, chunks(count, true));
        EXPECT_EQ(kvl_test::read_all(f.store.get(), 3000), f.writer.bytes(0)) << count;
        // Jumping around works too.
        for (uint32_t at : {5u * block + 7, 100u, 11u * block, 3u * block - 1})
            EXPECT_EQ(f.read(at, 2000), f.expected(at, 2000)) << at;
        f.store.reset();
        f.env.descriptor.reset();
    }
}

// A damaged block must not end the process from the cache thread: the thread
// stops prefetching, good blocks still read, and the reader meets the error.
TEST(CompressedStream, CacheThreadErrorLeavesTheReaderToLoadItself) {
    kvl::ThreadManager threads("kvlMain");
    LinearEnv env;
    LinearWriter writer;
    writer.add_linear_file("big", {writer.add_file("", "big", sample_bytes(6 * block, 5))});
    writer.write(env.folder.path(), "game");
    std::string file = env.folder.read("big.fcl");
    const uint32_t offset2 = static_cast<unsigned char>(file[8 + 16]) | (static_cast<unsigned char>(file[8 + 17]) << 8) |
                             (static_cast<unsigned char>(file[8 + 18]) << 16);
    for (uint32_t i = 2; i < 40; ++i)
        file[offset2 + i] = static_cast<char>(file[offset2 + i] ^ 0x33);
    env.folder.write("big.fcl", file);
    env.load();
    auto& lin = env.open_linear(0, chunks(4, true));
    std::unique_ptr<kvl::DataStore> store(lin.open("", "big"));
    CompressedStream& stream = *lin.stream().get();
    for (int i = 0; i < 20000 && stream.prefetching(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(stream.prefetching());
    EXPECT_TRUE(env.log.contains("WRN", "[LinearFile] Cache thread stopped prefetching"));
    const std::string& source = writer.bytes(0);
    char buffer[1000];
    for (uint32_t b : {0u, 1u, 3u, 5u, 4u}) {
        ASSERT_EQ(store->read(b * block + 10, buffer, 1000), 1000u);
        EXPECT_EQ(std::string(buffer, 1000), source.substr(b * block + 10, 1000)) << b;
    }
    EXPECT_THROW(store->read(2 * block, buffer, 10), kvl::ErrorWithCStack);
    // The failed load left the pool whole: reading goes on.
    for (int round = 0; round < 2; ++round)
        for (uint32_t b : {0u, 1u, 3u, 4u, 5u}) {
            ASSERT_EQ(store->read(b * block, buffer, 1000), 1000u);
            EXPECT_EQ(std::string(buffer, 1000), source.substr(b * block, 1000));
        }
}

} // namespace

namespace {

// A block whose trailer states more bytes than its stream holds is damaged:
// reading it fails instead of serving stale bytes past the stream's end.
TEST(CompressedStream, TrailerClaimingMoreThanTheStreamFails) {
    LinearEnv env;
    LinearWriter writer;
    writer.add_linear_file("big", {writer.add_file("", "big", sample_bytes(block + 1000, 9))});
    writer.write(env.folder.path(), "game");
    std::string file = env.folder.read("big.fcl");
    // The last block is compressed and ends the file with its length.
    file[file.size() - 4] = static_cast<char>(2000 & 0xFF);
    file[file.size() - 3] = static_cast<char>(2000 >> 8);
    env.folder.write("big.fcl", file);
    env.load();
    auto& lin = env.open_linear(0, chunks(2, false));
    std::unique_ptr<kvl::DataStore> store(lin.open("", "big"));
    char buffer[10];
    EXPECT_THROW(store->read(block + 10, buffer, 10), kvl::ErrorWithCStack);
    EXPECT_TRUE(env.log.contains("ERR", "[Compression] inflate produced 1000 bytes where the block states 2000"));
    ASSERT_EQ(store->read(10, buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), writer.bytes(0).substr(10, 10));
}

} // namespace
