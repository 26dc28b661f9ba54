#include "korvelx/utility/memory/debug_heap.h"

#include "heap_test_output.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/memory/segment_allocator.h"

#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

using kvl::ALLOCATEFLAG_ALIGNMENT;
using kvl::ALLOCATEFLAG_FILL;
using Utils = kvl::HeapUtils<1>;

std::string pointer_text(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, KVL_HEAP_ADDRESS, kvl::heap_address(p));
    return text;
}

uint32_t word_before(const void* user) {
    uint32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(user) - 4, 4);
    return value;
}

struct DebugHeapTest : testing::Test {
    kvl::test::HeapOutputCapture output;
    std::vector<unsigned char> memory = std::vector<unsigned char>(1024 * 1024);
    kvl::Heap<1> heap;
    void SetUp() override {
        ASSERT_TRUE(heap.initialize("Debug", memory.data(), memory.size()));
        output.clear();
    }
};

TEST_F(DebugHeapTest, InitializeLeavesTheReserveBlockLive) {
    EXPECT_EQ(heap.statistics().live_count, 1u);
    EXPECT_EQ(heap.statistics().live_bytes, 128u * 1024);
    EXPECT_FALSE(heap.initialize("Again", memory.data(), memory.size()));
    EXPECT_EQ(output.text(), "Heap(358): kvl::Heap<1>::initialize() - assertion failed: _initialized == false - "
                             "heap was previously initialized\n");
    EXPECT_EQ(output.breaks(), 1u);
}

struct LayoutCase {
    size_t size;
    size_t alignment;
    size_t header;
    size_t tail;
};

// Header, tail and block sizes; the word before the user pointer is H.
TEST_F(DebugHeapTest, BlockLayout) {
    const LayoutCase cases[] = {
        {1, 16, 16, 15},  // total 32
        {3, 16, 16, 13},
        {12, 16, 16, 20}, // 16 - 12 = 4 is too small, so 16 more
        {1, 64, 64, 15},
        {100, 16, 16, 12},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment);
        auto* user = static_cast<unsigned char*>(
            heap.allocate(0, nullptr, c.size, 1, c.alignment, 0, ALLOCATEFLAG_ALIGNMENT));
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(user) % c.alignment, 0u);
        EXPECT_EQ(word_before(user), c.header);
        const unsigned char* block = user - c.header;
        uint32_t magic;
        std::memcpy(&magic, block, 4);
        EXPECT_EQ(magic, 0xC1C2C3C4u);
        EXPECT_EQ(block[4], __builtin_ctz(static_cast<unsigned>(c.alignment)));
        EXPECT_EQ(Utils::user_size(block), c.size);
        EXPECT_EQ(Utils::tail_size(c.header + c.size), c.tail);
        EXPECT_EQ((c.header + c.size + c.tail) % 16, 0u);
        if (c.header > 16) {
            EXPECT_TRUE(std::all_of(block + 16, block + c.header - 4, [](unsigned char b) { return b == 0xB4; }));
        }
        EXPECT_EQ(c.header > 16 ? c.header - 20 : 0, c.alignment == 64 ? 44u : 0u);
        EXPECT_TRUE(std::all_of(user + c.size, user + c.size + c.tail, [](unsigned char b) { return b == 0xAF; }));
        EXPECT_EQ(heap.allocation_size(user), c.size);
        heap.deallocate(0, user);
    }
    EXPECT_EQ(output.breaks(), 0u) << output.text();
}

TEST_F(DebugHeapTest, NewBytesRead99AndFillAppliesToGrowth) {
    auto* p = static_cast<unsigned char*>(heap.allocate(0, nullptr, 10, 1, 0, 0, 0));
    EXPECT_TRUE(std::all_of(p, p + 10, [](unsigned char b) { return b == 0x99; }));
    std::memcpy(p, "0123456789", 10);
    p = static_cast<unsigned char*>(heap.allocate(0, p, 14, 1, 0, 0, ALLOCATEFLAG_FILL));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 10), "0123456789");
    EXPECT_TRUE(std::all_of(p + 10, p + 14, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(heap.allocation_size(p), 14u);
    // Grown past its chunk and moved: still guarded.
    p = static_cast<unsigned char*>(heap.allocate(0, p, 5000, 1, 0, 0, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 10), "0123456789");
    EXPECT_EQ(Utils::verify_debug_info(p), 0u);
    heap.deallocate(0, p);
    EXPECT_EQ(output.breaks(), 0u) << output.text();
}

TEST_F(DebugHeapTest, ReleaseKindMismatchIsReportedAndTheBlockReleased) {
    void* p = heap.allocate(kvl::ALLOCATION_NEW, nullptr, 24, 1, 0, 0, 0);
    heap.deallocate(kvl::RELEASE_DEALLOCATE, p);
    EXPECT_EQ(output.text(), "Heap(997): kvl::HeapUtils<1>::check_deallocation_type() - mismatch: allocated with "
                             "'new', freeing with 'deallocate'\n");
    EXPECT_EQ(output.breaks(), 1u);
    EXPECT_EQ(heap.statistics().live_count, 1u); // only the reserve block

    output.clear();
    void* q = heap.allocate(kvl::ALLOCATION_NEW_ARRAY, nullptr, 24, 1, 0, 0, 0);
    heap.deallocate(kvl::RELEASE_DELETE_ARRAY, q);
    void* r = heap.allocate(kvl::ALLOCATION_CALLOC, nullptr, 24, 1, 0, 0, 0);
    heap.deallocate(kvl::RELEASE_FREE, r);
    EXPECT_EQ(output.breaks(), 0u);
    EXPECT_EQ(kvl::expected_release_kind(9), 4u);
    EXPECT_STREQ(kvl::allocation_kind_name(9), "Unknown");
}

TEST_F(DebugHeapTest, OneByteOverrunIsReportedAtRelease) {
    auto* p = static_cast<unsigned char*>(heap.allocate(0, nullptr, 10, 1, 0, 0, 0));
    p[10] = 0x00;
    heap.deallocate(0, p);
    const std::string expected = "[Heap] post-allocation area corrupted at " + pointer_text(p + 10) +
                                 ": expected 0xAF, found 0x0\n" + "[Heap] allocation " + pointer_text(p - 16) +
                                 ", size 10, alignment 16, type 'allocate'\n" +
                                 "Heap(984): kvl::HeapUtils<1>::verify_debug_info() - assertion failed: errors == 0 "
                                 "- Memory corruption detected\n";
    EXPECT_EQ(output.text(), expected);
    EXPECT_EQ(output.breaks(), 1u);
    EXPECT_EQ(heap.statistics().live_count, 1u);
}

TEST_F(DebugHeapTest, UnderrunOfAnAlignedBlockHitsThePreGuard) {
    auto* p = static_cast<unsigned char*>(heap.allocate(0, nullptr, 10, 1, 64, 0, ALLOCATEFLAG_ALIGNMENT));
    p[-5] = 0x12;
    p = static_cast<unsigned char*>(heap.allocate(0, p, 20, 1, 0, 0, 0)); // checked at the resize
    EXPECT_NE(output.text().find("[Heap] pre-allocation area corrupted at " + pointer_text(p - 5) +
                                 ": expected 0xB4, found 0x12\n"),
              std::string::npos)
        << output.text();
    EXPECT_EQ(output.breaks(), 1u);
    heap.deallocate(0, p);
}

TEST_F(DebugHeapTest, WriteAfterReleaseIsFoundByTheCorruptionCheck) {
    void* keep = heap.allocate(0, nullptr, 8, 1, 0, 0, 0);
    auto* p = static_cast<unsigned char*>(heap.allocate(0, nullptr, 200, 1, 0, 0, 0));
    void* keep2 = heap.allocate(0, nullptr, 8, 1, 0, 0, 0);
    EXPECT_EQ(heap.check_corruption(0), 5u); // reserve, three blocks... and the top
    heap.deallocate(0, p);
    EXPECT_EQ(output.breaks(), 0u);
    p[100] = 0x42;
    heap.check_corruption(0);
    EXPECT_EQ(output.text(), "[Heap] memory corrupted at " + pointer_text(p + 100) + ": expected 0xFE, found 0x42\n");
    EXPECT_EQ(output.breaks(), 1u);
    heap.deallocate(0, keep);
    heap.deallocate(0, keep2);
}

TEST_F(DebugHeapTest, StateTagWrapsWithAnAssertion) {
    uint8_t tag = 0;
    for (int i = 0; i < 255; ++i)
        tag = heap.obtain_state_tag();
    EXPECT_EQ(tag, 255u);
    EXPECT_EQ(output.breaks(), 0u);
    EXPECT_EQ(heap.obtain_state_tag(), 0u);
    EXPECT_EQ(output.text(), "Heap(798): kvl::Heap<1>::obtain_state_tag() - assertion failed: _state_tag < 255 - "
                             "state tag wrapped around, tag-related behavior undefined\n");
    EXPECT_EQ(output.breaks(), 1u);
}

TEST_F(DebugHeapTest, ResizeWithALargerAlignmentIsAsserted) {
    void* p = heap.allocate(0, nullptr, 10, 1, 0, 0, 0);
    p = heap.allocate(0, p, 40, 1, 64, 0, ALLOCATEFLAG_ALIGNMENT);
    EXPECT_NE(output.text().find("Heap(559): kvl::Heap<1>::allocate() - assertion failed"), std::string::npos);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(Utils::verify_debug_info(p), 0u);
    heap.deallocate(0, p);
}

TEST_F(DebugHeapTest, TimesAreKept) {
    for (int i = 0; i < 100; ++i)
        heap.deallocate(0, heap.allocate(0, nullptr, 100, 1, 0, 0, 0));
    const kvl::HeapStatistics s = heap.statistics();
    EXPECT_GT(s.allocate_time, 0.0f);
    EXPECT_GT(s.deallocate_time, 0.0f);
    EXPECT_GT(s.allocator_allocate_time, 0.0f);
    EXPECT_GE(s.allocate_time, s.allocator_allocate_time);
}

// Dumps go to the working directory: each test that dumps runs in a folder
// of its own.
struct DumpFolder {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path folder;
    explicit DumpFolder(const std::string& name) {
        folder = std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~DumpFolder() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
};

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(DebugHeapTest, DumpListsExactlyTheBlocksAllocatedAfterATag) {
    DumpFolder folder("kvl_heap_dump");
    void* before = heap.allocate(0, nullptr, 50, 1, 0, 0, 0);
    uint8_t tag = 0;
    while (tag != 7)
        tag = heap.obtain_state_tag();
    void* blocks[3] = {heap.allocate(0, nullptr, 10, 1, 0, 0, 0),
                       heap.allocate(kvl::ALLOCATION_NEW, nullptr, 300, 1, 0, 0, 0),
                       heap.allocate(0, nullptr, 7, 1, 64, 0, ALLOCATEFLAG_ALIGNMENT)};

    kvl::HeapDumpConfig config;
    config.min_state_tag = 7;
    heap.dump_memory(&config);
    EXPECT_EQ(config.matched_count, 3u);
    EXPECT_EQ(config.matched_bytes, 317u);
    ASSERT_TRUE(std::filesystem::exists("mem_dump_001.txt"));
    std::ostringstream expected;
    expected << "heap_info: 'Debug' " << pointer_text(memory.data()) << " " << memory.size() << "\n";
    expected << pointer_text(Utils::block_start(blocks[0])) << " 10 16 0\n";
    expected << pointer_text(Utils::block_start(blocks[1])) << " 300 16 5\n";
    expected << pointer_text(Utils::block_start(blocks[2])) << " 7 64 0\n";
    EXPECT_EQ(file_text("mem_dump_001.txt"), expected.str());
    EXPECT_NE(output.text().find("[Heap] Memory dumped to file 'mem_dump_001.txt'\n"), std::string::npos);

    // The next dump takes the next free name; a dump into a given file
    // writes there and counts the same.
    heap.dump_memory(&config);
    EXPECT_TRUE(std::filesystem::exists("mem_dump_002.txt"));
    std::FILE* file = std::fopen("given.txt", "w");
    config.file = file;
    heap.dump_memory(&config);
    std::fclose(file);
    EXPECT_EQ(config.matched_count, 3u);
    EXPECT_EQ(file_text("given.txt"), expected.str());
    EXPECT_FALSE(std::filesystem::exists("mem_dump_003.txt"));

    // Nothing after a later tag: no file.
    config.file = nullptr;
    config.min_state_tag = 8;
    heap.dump_memory(&config);
    EXPECT_EQ(config.matched_count, 0u);
    EXPECT_FALSE(std::filesystem::exists("mem_dump_003.txt"));
    for (void* p : blocks)
        heap.deallocate(p == blocks[1] ? uint32_t(kvl::RELEASE_DELETE) : 0u, p);
    heap.deallocate(0, before);
    EXPECT_EQ(output.breaks(), 0u) << output.text();
}

// The dump is written whole: when it cannot be put in place there is no
// dump file at all, rather than a part of one, and no temporary file.
TEST_F(DebugHeapTest, DumpThatCannotBePutInPlaceLeavesNothing) {
    DumpFolder folder("kvl_heap_dump_fail");
    uint8_t tag = 0;
    while (tag != 7)
        tag = heap.obtain_state_tag();
    void* block = heap.allocate(0, nullptr, 10, 1, 0, 0, 0);
    kvl::HeapDumpConfig config;
    config.min_state_tag = 7;
    platform::set_whole_file_seam({"mem_dump_001.txt", 0, true});
    heap.dump_memory(&config);
    platform::set_whole_file_seam({});
    EXPECT_FALSE(std::filesystem::exists("mem_dump_001.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(".")) << "a temporary file was left";
    EXPECT_NE(output.text().find("failed to write memory dump file"), std::string::npos) << output.text();
    EXPECT_EQ(output.text().find("Memory dumped to file"), std::string::npos);
    heap.deallocate(0, block);
}

TEST(DebugHeapOutOfMemory, ReleasesTheReserveBlockAndDumpsInTheReport) {
    DumpFolder folder("kvl_heap_oom");
    kvl::test::HeapOutputCapture output;
    std::vector<unsigned char> memory(512 * 1024);
    kvl::Heap<1> heap;
    ASSERT_TRUE(heap.initialize("Tiny", memory.data(), memory.size()));
    void* big = heap.allocate(0, nullptr, 300 * 1024, 1, 0, 0, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_THROW(heap.allocate(0, nullptr, 200 * 1024, 1, 0, 0, 0), kvl::OOMException);
    EXPECT_EQ(heap.statistics().live_count, 1u); // the reserve block is gone
    kvl::Heap<1>::report_out_of_memory();
    EXPECT_NE(output.text().find("[Heap] out of memory in heap 'Tiny'"), std::string::npos);
    EXPECT_NE(file_text("mem_dump_001.txt").find(" 307200 16 0\n"), std::string::npos);
    heap.deallocate(0, big);
}

} // namespace
