#include "korvelx/utility/linear/compressed_file_store.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "linear_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kvl::linearfile::LinearFileOptions;
using kvl_test::LinearEnv;
using kvl_test::LinearWriter;
using kvl_test::read_all;
using kvl_test::sample_bytes;

// Twelve files of mixed sizes, several crossing block boundaries; file 3 is
// recorded twice, at indices 3 and 10.
struct Game {
    LinearWriter writer;
    std::vector<uint32_t> order;
    Game() {
        const size_t sizes[] = {100, 70000, 5, 65536, 1, 150000, 0, 300, 4096, 65535, 20};
        for (size_t i = 0; i < std::size(sizes); ++i)
            writer.add_file("data\\", "f" + std::to_string(i), sample_bytes(sizes[i], static_cast<uint32_t>(i)));
        order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 10};
        writer.add_linear_file("level", order);
    }
};

TEST(LinearFile, FilesReadInTheirOrderEqualTheirSourceWithoutWarnings) {
    for (bool raw : {false, true}) {
        LinearEnv env;
        Game game;
        game.writer.write(env.folder.path(), "game", raw);
        env.load();
        auto& lin = env.open_linear(0, LinearFileOptions{});
        for (uint32_t i = 0; i < game.order.size(); ++i) {
            const std::string name = "f" + std::to_string(game.order[i]);
            ASSERT_TRUE(lin.contains("data\\", name.c_str())) << i;
            std::unique_ptr<kvl::DataStore> store(lin.open("data\\", name.c_str()));
            ASSERT_NE(store, nullptr);
            EXPECT_EQ(read_all(store.get(), 1000), game.writer.bytes(game.order[i])) << name;
        }
        EXPECT_EQ(lin.incorrect_orders(), 0u);
        EXPECT_FALSE(env.log.contains("WRN", "Backward read"));
        EXPECT_FALSE(env.log.contains("WRN", "Forward read"));
        EXPECT_FALSE(env.log.contains("WRN", "[LinearFile] Seek"));
        // Read to its end, the linear file claims nothing more.
        EXPECT_FALSE(lin.contains("data\\", "f0"));
        EXPECT_FALSE(lin.contains("data\\", "f3"));
        EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Options: 3 read blocks of 64kb, 32 decompress blocks, not threaded"));
        EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Loading: "));
    }
}

TEST(LinearFile, OpensTheNearestOccurrence) {
    LinearEnv env;
    Game game;
    game.writer.write(env.folder.path(), "game");
    env.load();
    auto& lin = env.open_linear(0, LinearFileOptions{});
    delete lin.open("data\\", "f5"); // next index 6
    EXPECT_EQ(lin.next_index(), 6u);
    std::unique_ptr<kvl::DataStore> store(lin.open("data\\", "f3"));
    EXPECT_TRUE(env.log.contains("WRN", "[LinearFile] Backward read of 3 indices for index 3 : data\\f3"));
    EXPECT_EQ(lin.next_index(), 4u);
    EXPECT_EQ(read_all(store.get()), game.writer.bytes(3));
    delete lin.open("data\\", "f6"); // next index 7
    delete lin.open("data\\", "f3");
    EXPECT_TRUE(env.log.contains("WRN", "[LinearFile] Forward read of 3 indices for index 10 : data\\f3"));
    EXPECT_EQ(lin.next_index(), 11u);
    EXPECT_EQ(lin.incorrect_orders(), 4u); // f5 and f6 were forward reads too
    EXPECT_EQ(lin.open("data\\", "missing"), nullptr);
    EXPECT_EQ(lin.open("data\\", ""), nullptr);
    store.reset();
    env.descriptor.reset();
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Unloading: level (0)"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] level incorrect orders: 4"));
}

TEST(LinearFile, LoadFileDecompressesWholeFiles) {
    LinearEnv env;
    Game game;
    game.writer.write(env.folder.path(), "game");
    env.load();
    auto& lin = env.open_linear(0, LinearFileOptions{});
    for (uint32_t i : {5u, 1u, 3u, 6u, 10u}) {
        std::unique_ptr<kvl::DataStore> store(lin.load_file("data\\", ("f" + std::to_string(i)).c_str()));
        EXPECT_EQ(read_all(store.get()), game.writer.bytes(i)) << i;
    }
    EXPECT_THROW(lin.load_file("data\\", "nothing"), kvl::ErrorWithCStack);
}

TEST(LinearFile, WholeBlockFileNeedsNoFollowingBlock) {
    LinearEnv env;
    LinearWriter w;
    w.add_linear_file("one", {w.add_file("", "block", sample_bytes(65536, 9))});
    w.write(env.folder.path(), "game");
    env.load();
    auto& lin = env.open_linear(0, LinearFileOptions{});
    std::unique_ptr<kvl::DataStore> whole(lin.load_file("", "block"));
    EXPECT_EQ(read_all(whole.get()), w.bytes(0));
    std::unique_ptr<kvl::DataStore> streamed(lin.open("", "block"));
    EXPECT_EQ(read_all(streamed.get(), 65536), w.bytes(0));
}

TEST(LinearFile, StoreReadsAreClippedToTheFile) {
    LinearEnv env;
    Game game;
    game.writer.write(env.folder.path(), "game");
    env.load();
    auto& lin = env.open_linear(0, LinearFileOptions{});
    std::unique_ptr<kvl::DataStore> store(lin.open("data\\", "f0"));
    char buffer[20];
    EXPECT_EQ(store->read(90, buffer, 20), 10u);
    EXPECT_EQ(std::string(buffer, 10), game.writer.bytes(0).substr(90));
    EXPECT_EQ(store->read(100, buffer, 20), 0u);
    EXPECT_EQ(store->read(0, buffer, 0), 0u);
    EXPECT_EQ(store->write(0, buffer, 1), 0u);
}

TEST(LinearFile, DamagedBlockFilesFailCleanly) {
    const std::vector<std::pair<size_t, std::string>> damages = {
        {0, std::string("\xFF\xFF\xFF\x7F", 4)}, // block count beyond the file
        {8, std::string("\xF0\xFF\xFF\x00", 4)}, // block 0 beyond the file
        {12, std::string("\x01\x00\x01\x00", 4)}, // block 0 bigger than a block
        {80, std::string(40, 'z')},               // block data
    };
    for (const auto& [at, bytes] : damages) {
        LinearEnv env;
        Game game;
        game.writer.write(env.folder.path(), "game");
        std::string file = env.folder.read("level.fcl");
        file.replace(at, bytes.size(), bytes);
        env.folder.write("level.fcl", file);
        env.load();
        EXPECT_ANY_THROW({
            auto& lin = env.open_linear(0, LinearFileOptions{});
            std::unique_ptr<kvl::DataStore> store(lin.open("data\\", "f0"));
            read_all(store.get());
        }) << at;
    }
}

} // namespace
