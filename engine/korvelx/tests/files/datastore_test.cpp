#include "korvelx/utility/layered/cached_datastore.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_datastore.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kvl_test::TempFolder;

TEST(ConstMemoryDataStore, ReadsWithinItsBytesAndRefusesWrites) {
    const char bytes[] = "0123456789";
    kvl::ConstMemoryDataStore store(bytes, 10, false);
    char out[8] = {};
    EXPECT_EQ(store.read(8, out, 5), 2u);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_EQ(store.read(10, out, 1), 0u);
    EXPECT_EQ(store.read(20, out, 1), 0u);
    EXPECT_EQ(store.size(), 10u);
    try {
        store.write(0, "x", 1);
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "Cant write to const memmory data store");
    }
}

TEST(ConstMemoryDataStore, ReleasesOwnedBytes) {
    void* owned = ::operator new(4);
    std::memcpy(owned, "abcd", 4);
    kvl::ConstMemoryDataStore store(owned, 4, true); // the sanitizer build sees a leak otherwise
    char out[4];
    EXPECT_EQ(store.read(0, out, 4), 4u);
}

TEST(MemoryDataStore, GrowsByAFifthAndTen) {
    kvl::MemoryDataStore store;
    EXPECT_EQ(store.write(5, "abc", 3), 3u);
    EXPECT_EQ(store.capacity(), 10u);
    EXPECT_EQ(store.size(), 8u);
    char twenty[20];
    std::memset(twenty, 'z', sizeof twenty);
    EXPECT_EQ(store.write(8, twenty, 20), 20u);
    EXPECT_EQ(store.capacity(), 28u);
    EXPECT_EQ(store.size(), 28u);
    char out[4] = {};
    EXPECT_EQ(store.read(5, out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "abcz");
    // Appends stay amortised: 10 + trunc(28 * 1.2) = 43.
    EXPECT_EQ(store.write(28, "x", 1), 1u);
    EXPECT_EQ(store.capacity(), 43u);
}

TEST(MemoryDataStore, RefusesAWriteEndingPastFourGigabytes) {
    kvl::MemoryDataStore store;
    store.write(0, "ab", 2);
    // The end of this write does not fit 32 bits: it must not wrap and copy past the buffer.
    EXPECT_THROW(store.write(0xFFFFFFFFull, "ab", 2), std::range_error);
    EXPECT_THROW(store.write(0x100000000ull, "a", 1), std::range_error);
    EXPECT_EQ(store.size(), 2u);
    char out[2];
    EXPECT_EQ(store.read(0x100000000ull, out, 1), 0u);
}

TEST(MemoryDataStore, ResizeSetsSizeAndZeroesNewBytes) {
    kvl::MemoryDataStore store;
    store.write(0, "abcdef", 6);
    store.resize(3);
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(store.capacity(), 6u);
    store.resize(12);
    EXPECT_EQ(store.capacity(), 12u);
    char out[12];
    EXPECT_EQ(store.read(0, out, 12), 12u);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(std::string(out + 6, 6), std::string(6, '\0'));
}

TEST(FileDataStore, MissingFileRaisesDiskErrorWithCodeTwo) {
    TempFolder folder;
    const std::string path = folder / "missing.bin";
    try {
        kvl::FileDataStore store(path, platform::FileCreation::open_existing, platform::file_access_read);
        FAIL() << "opened a missing file";
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(e.code(), 2);
        const std::string expected = "[File] Cannot open \"" + path + "\" => error code 2: No such file or directory (";
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        EXPECT_NE(std::string(e.what()).find("file_datastore.cpp:"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).back(), ')');
    }
}

TEST(FileDataStore, WritesAndReadsAtPositions) {
    TempFolder folder;
    kvl::FileDataStore store(folder / "a.bin", platform::FileCreation::create_always,
                             platform::file_access_read | platform::file_access_write);
    EXPECT_TRUE(store.is_open());
    EXPECT_EQ(store.write(4, "tail", 4), 4u);
    EXPECT_EQ(store.write(0, "head", 4), 4u);
    EXPECT_EQ(store.write(0, "", 0), 0u);
    EXPECT_EQ(store.size(), 8u);
    char out[16] = {};
    EXPECT_EQ(store.read(2, out, 16), 6u);
    EXPECT_EQ(std::string(out, 6), "adtail");
    EXPECT_EQ(store.read(100, out, 4), 0u);
}

TEST(FileDataStore, WriteToReadOnlyStoreRaisesDiskError) {
    TempFolder folder;
    folder.write("r.bin", "abc");
    kvl::FileDataStore store(folder / "r.bin", platform::FileCreation::open_existing, platform::file_access_read);
    try {
        store.write(0, "x", 1);
        FAIL();
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[File] Cannot write to file \"" + (folder / "r.bin") + "\"", 0), 0u)
            << e.what();
    }
}

std::string pattern_bytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(CachedFileDataStore, SmallFileHoldsOneSlot) {
    TempFolder folder;
    const std::string bytes = pattern_bytes(100);
    folder.write("small.bin", bytes);
    kvl::CachedFileDataStore store(folder / "small.bin", 192, 64);
    EXPECT_EQ(store.block_count(), 1u);
    EXPECT_EQ(store.size(), 100u);
    std::string out(100, '\0');
    EXPECT_EQ(store.read(0, out.data(), 100), 100u);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(store.read(100, out.data(), 10), 0u);
    EXPECT_EQ(store.read(90, out.data(), 50), 10u);
    EXPECT_EQ(out.substr(0, 10), bytes.substr(90));
    EXPECT_THROW(store.write(0, "x", 1), kvl::ErrorWithCStack);
}

TEST(CachedFileDataStore, MissingFileRaisesDiskError) {
    TempFolder folder;
    try {
        kvl::CachedFileDataStore store(folder / "none.bin", 192, 64);
        FAIL();
    } catch (const kvl::DiskError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[File] Cannot open cache \"", 0), 0u) << e.what();
    }
}

TEST(CachedFileDataStore, TenMegabytesSequentiallyReadEachBlockOnce) {
    TempFolder folder;
    const size_t size = 10 * 1024 * 1024 + 123;
    const std::string bytes = pattern_bytes(size);
    folder.write("big.bin", bytes);
    kvl::CachedFileDataStore store(folder / "big.bin", 192, 64);
    EXPECT_EQ(store.block_count(), 3u);
    std::string out(size, '\0');
    // Odd-sized steps straddle every block boundary.
    const uint32_t step = 3000;
    for (size_t at = 0; at < size; at += step)
        ASSERT_EQ(store.read(at, out.data() + at, step), std::min<size_t>(step, size - at));
    EXPECT_TRUE(out == bytes);
    const uint64_t blocks = (size + 65535) / 65536;
    EXPECT_EQ(store.disk_reads(), blocks);
}

TEST(CachedFileDataStore, ByteStepsAcrossABoundaryKeepTwoBlocks) {
    TempFolder folder;
    const std::string bytes = pattern_bytes(4 * 1024 * 3);
    folder.write("b.bin", bytes);
    kvl::CachedFileDataStore store(folder / "b.bin", 8, 4);
    ASSERT_EQ(store.block_count(), 2u);
    char c;
    for (uint64_t at = 4096 - 3; at < 4096 + 3; ++at) {
        ASSERT_EQ(store.read(at, &c, 1), 1u);
        EXPECT_EQ(c, bytes[at]);
    }
    EXPECT_EQ(store.disk_reads(), 2u);
    // Going back one block is served from the cache.
    ASSERT_EQ(store.read(100, &c, 1), 1u);
    EXPECT_EQ(c, bytes[100]);
    EXPECT_EQ(store.disk_reads(), 2u);
}

TEST(CachedFileDataStore, ScatteredReadsMatchTheFile) {
    TempFolder folder;
    const std::string bytes = pattern_bytes(70000);
    folder.write("s.bin", bytes);
    kvl::CachedFileDataStore store(folder / "s.bin", 12, 4);
    const struct {
        uint64_t at;
        uint32_t length;
    } reads[] = {{69990, 100}, {0, 70000}, {4095, 2}, {40000, 13000}, {8192, 4096}, {1, 1}, {65536, 4464}};
    for (const auto& r : reads) {
        std::string out(r.length, '\0');
        uint32_t expected = static_cast<uint32_t>(std::min<uint64_t>(r.length, bytes.size() - r.at));
        ASSERT_EQ(store.read(r.at, out.data(), r.length), expected) << r.at;
        EXPECT_TRUE(out.substr(0, expected) == bytes.substr(r.at, expected)) << r.at;
    }
}

TEST(CachedFileDataStore, CacheSmallerThanABlockStillReads) {
    TempFolder folder;
    const std::string bytes = pattern_bytes(10000);
    folder.write("c.bin", bytes);
    kvl::CachedFileDataStore store(folder / "c.bin", 2, 4);
    EXPECT_EQ(store.block_count(), 1u);
    std::string out(10000, '\0');
    EXPECT_EQ(store.read(0, out.data(), 10000), 10000u);
    EXPECT_TRUE(out == bytes);
}

TEST(CachedFileDataStore, ConcurrentReadersSeeTheFile) {
    TempFolder folder;
    const std::string bytes = pattern_bytes(300000);
    folder.write("t.bin", bytes);
    kvl::CachedFileDataStore store(folder / "t.bin", 12, 4);
    std::vector<std::thread> readers;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            uint32_t state = 77u + static_cast<uint32_t>(t);
            std::string out(9000, '\0');
            for (int i = 0; i < 300; ++i) {
                state = state * 1664525u + 1013904223u;
                const uint64_t at = state % bytes.size();
                const uint32_t got = store.read(at, out.data(), 9000);
                if (out.compare(0, got, bytes, at, got) != 0)
                    ++mismatches[t];
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CachedFileDataStore, EmptyFileReadsNothing) {
    TempFolder folder;
    folder.write("e.bin", "");
    kvl::CachedFileDataStore store(folder / "e.bin", 192, 64);
    char c;
    EXPECT_EQ(store.read(0, &c, 1), 0u);
    EXPECT_EQ(store.size(), 0u);
}

} // namespace
