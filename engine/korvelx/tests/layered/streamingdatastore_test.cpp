#include "../files/temp_folder.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/streamingdatastore.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::MB;
using kvl_test::TempFolder;

constexpr uint32_t chunk = 128 * 1024;

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    return bytes;
}

struct StreamedFile {
    TempFolder folder;
    kvl::PriorityFileSystem* stack = new kvl::PriorityFileSystem;
    kvl::VirtualFileSystem vfs{std::unique_ptr<kvl::FileSystem>(stack)};
    kvl::ThreadManager threads{"kvlMain"};
    kvl::FileRequestManager streamer;
    std::string bytes;

    explicit StreamedFile(size_t size) : bytes(pattern(size)) {
        folder.write("music.ogg", bytes);
        stack->mount("", new kvl::DiskFileSystem(folder.path()), 300, false, true);
        kvl::file_streaming_hold = false;
        streamer.start();
    }
    ~StreamedFile() { kvl::file_streaming_hold = true; }

    std::string read(kvl::StreamingDataStore& store, uint64_t position, uint32_t length) {
        std::string out(length, '\0');
        out.resize(store.read(position, out.data(), length));
        return out;
    }
};

bool pending_inside(const kvl::StreamingDataStore& store, uint32_t data_size) {
    for (const auto& [request, offset] : store.pending())
        if (offset >= data_size)
            return false;
    return true;
}

TEST(StreamingDataStore, LoopingReadsReturnTheFileAcrossTheWrap) {
    StreamedFile file(MB);
    kvl::StreamingDataStore store("music.ogg", MB, true, chunk, 2);
    EXPECT_EQ(store.pending().size(), 2u);

    // The sound stream reads on and on; positions past the end start over.
    uint64_t position = 0;
    std::string expected;
    std::string got;
    for (int i = 0; i < 40; ++i) {
        const uint32_t length = 70000 + i * 1000;
        got += file.read(store, position, length);
        for (uint32_t k = 0; k < length; ++k)
            expected += file.bytes[(position + k) % MB];
        position += length;
        ASSERT_EQ(store.pending().size(), 2u);
        ASSERT_TRUE(pending_inside(store, MB));
    }
    EXPECT_GT(position, 2u * MB);
    EXPECT_TRUE(got == expected);

    // One read straddling the end.
    EXPECT_TRUE(file.read(store, MB - 1000, 5000) == file.bytes.substr(MB - 1000) + file.bytes.substr(0, 4000));
}

TEST(StreamingDataStore, AJumpRestartsAtTheChunkThatHoldsThePosition) {
    StreamedFile file(MB);
    kvl::StreamingDataStore store("music.ogg", MB, true, chunk, 2);
    EXPECT_EQ(file.read(store, 10, 100), file.bytes.substr(10, 100));
    EXPECT_EQ(file.read(store, 700000, 100), file.bytes.substr(700000, 100));
    ASSERT_EQ(store.pending().size(), 2u);
    EXPECT_EQ(store.pending().front().second, 5 * chunk);
    EXPECT_EQ(store.pending().back().second, 6 * chunk);
}

TEST(StreamingDataStore, ANonLoopingStoreEndsWithTheFile) {
    const uint32_t size = 3 * chunk + 500;
    StreamedFile file(size);
    kvl::StreamingDataStore store("music.ogg", size, false, chunk, 2);
    EXPECT_EQ(file.read(store, size - 100, 1000), file.bytes.substr(size - 100));
    EXPECT_TRUE(pending_inside(store, size));
    EXPECT_EQ(file.read(store, size, 10), "");
    EXPECT_EQ(file.read(store, 0, 0), "");
    EXPECT_THROW(store.write(0, "x", 1), kvl::ErrorWithCStack);
}

TEST(StreamingDataStore, AMissingFileReadsAsEmpty) {
    StreamedFile file(10);
    kvl::StreamingDataStore store("none.ogg", MB, true, chunk, 2);
    EXPECT_EQ(file.read(store, 0, 100), "");
}

} // namespace
