#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/linear/linearfile_filesystems.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "linear_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using kvl::LinearFileManager;
using kvl_test::LinearWriter;
using kvl_test::sample_bytes;
using kvl_test::TempFolder;

// "boot", "boot_common" and "level1" with files of their own; "shared.xml"
// is recorded in both later phases.
struct GameData {
    LinearWriter writer;
    std::vector<uint32_t> boot, common, level;
    GameData() {
        boot = {writer.add_file("", "boot.lua", sample_bytes(3000, 1)),
                writer.add_file("settings\\", "boot.xml", sample_bytes(100, 2))};
        for (int i = 0; i < 6; ++i)
            common.push_back(writer.add_file("data\\common\\", "c" + std::to_string(i),
                                             sample_bytes(20000 + 17000 * i, 10 + i)));
        const uint32_t shared = writer.add_file("data\\", "shared.xml", sample_bytes(777, 3));
        common.push_back(shared);
        for (int i = 0; i < 8; ++i)
            level.push_back(writer.add_file("levels\\one\\", "l" + std::to_string(i),
                                            sample_bytes(90000 + 1000 * i, 30 + i)));
        level.insert(level.begin() + 3, shared);
        writer.add_directory("", "data");
        writer.add_directory("data\\", "common");
        writer.add_linear_file("boot", boot);
        writer.add_linear_file("boot_common", common);
        writer.add_linear_file("level1", level);
    }
};

struct ManagerEnv {
    TempFolder folder;
    kvl::LogCapture log;
    kvl::PriorityFileSystem* stack = nullptr;
    std::unique_ptr<kvl::VirtualFileSystem> vfs;
    std::unique_ptr<LinearFileManager> manager;

    explicit ManagerEnv(const std::string& config = "") {
        folder.write("korvelx.cfg", "[all]\n" + config);
        kvl::EngineConfig::set_file_path(folder / "korvelx.cfg");
        // The application's data folder lies under the linear files and the fallback.
        auto top = std::make_unique<kvl::PriorityFileSystem>();
        top->mount("", new kvl::DiskFileSystem(folder.path()), 200, false, true);
        stack = top.get();
        vfs = std::make_unique<kvl::VirtualFileSystem>(std::move(top));
        manager = std::make_unique<LinearFileManager>(stack, 100, 300, false);
    }
    ~ManagerEnv() {
        manager.reset();
        vfs.reset();
    }
    std::string read(const std::string& path) {
        kvl::Archive a = vfs->open(path, "r", "", 0);
        if (!kvl::is_valid_archive(a))
            return "<not opened>";
        std::string out(a.size(), '\0');
        uint32_t at = 0;
        while (at < out.size()) {
            const uint32_t n = std::min<uint32_t>(5000, static_cast<uint32_t>(out.size()) - at);
            a.checked_read(out.data() + at, n);
            at += n;
        }
        return out;
    }
    std::string path_of(const GameData& game, uint32_t entry) {
        const auto raw = game.writer.raw();
        return raw.strings[raw.entries[entry].directory] + raw.strings[raw.entries[entry].name];
    }
};

TEST(LinearFileManager, LevelLoadReadsEveryFileInOrderThroughThreadedStreams) {
    kvl::ThreadManager threads("kvlMain");
    ManagerEnv env("lf_decompress_threaded_level=true\n");
    GameData game;
    game.writer.write(env.folder / "bundles", "game");
    env.manager->add_descriptor("game", "bundles/game.lhd");
    EXPECT_NE(env.manager->fallback_id(), -1);
    env.manager->mount({{"boot_common", ""}, {"level1", "level"}});
    const std::vector<int32_t> ids = env.manager->mount_ids();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Mounting level1 (" + std::to_string(ids[0]) + ")"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Mounting boot_common (" + std::to_string(ids[1]) + ")"));
    // Only the level's linear file decompresses ahead.
    EXPECT_EQ(kvl_test::count_lines(env.log, "INF", "decompress blocks, threaded"), 1);
    EXPECT_EQ(kvl_test::count_lines(env.log, "INF", "decompress blocks, not threaded"), 1);

    for (uint32_t entry : game.common)
        EXPECT_EQ(env.read(env.path_of(game, entry)), game.writer.bytes(entry)) << env.path_of(game, entry);
    EXPECT_FALSE(env.log.contains("INF", "[LinearFile] Unmounting linearfile"));
    for (uint32_t entry : game.level)
        EXPECT_EQ(env.read(env.path_of(game, entry)), game.writer.bytes(entry)) << env.path_of(game, entry);
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Unmounting linearfile " + std::to_string(ids[1])));
    EXPECT_TRUE(env.log.contains("INF", "[ThreadManager] Creating thread kvlLinearFileCache"));
    EXPECT_FALSE(env.log.contains("WRN", "Backward read"));
    EXPECT_FALSE(env.log.contains("WRN", "Forward read"));
    EXPECT_FALSE(env.log.contains("WRN", "Using fallback"));

    // A file of another phase comes from the fallback.
    EXPECT_EQ(env.read("settings/boot.xml"), game.writer.bytes(game.boot[1]));
    EXPECT_TRUE(env.log.contains("WRN", "[LinearFile] Using fallback for settings\\boot.xml"));

    // The first update unmounts, the second drops the linear files.
    env.manager->update();
    EXPECT_FALSE(env.log.contains("INF", "[LinearFile] Unloading: level1"));
    env.manager->update();
    // The level's read-ahead may still hold its linear file on a busy machine;
    // a later update drops it once the cache thread let go, as a game's next frame would.
    for (int frame = 0; frame < 500 && !env.log.contains("INF", "[LinearFile] Unloading: level1"); ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        env.manager->update();
    }
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Unloading: level1 (2)"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Unloading: boot_common (1)"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Unloading: boot (0)"));
    // Only the disk and the fallback stay mounted: the level's files now come from the fallback.
    const std::string level_file = env.path_of(game, game.level[0]);
    EXPECT_EQ(env.read(level_file), game.writer.bytes(game.level[0]));
    EXPECT_TRUE(env.log.contains("WRN", "[LinearFile] Using fallback for " + level_file));
}

TEST(LinearFileManager, UnknownLinearFilesAreSkipped) {
    ManagerEnv env;
    GameData game;
    game.writer.write(env.folder / "bundles", "game");
    env.manager->add_descriptor("game", "bundles/game.lhd");
    env.manager->mount({{"nowhere", ""}, {"boot", ""}});
    EXPECT_TRUE(env.log.contains("ERR", "[LinearFile] Cannot mount: nowhere"));
    EXPECT_EQ(env.manager->mount_ids().size(), 1u);
}

TEST(LinearFileManager, FallbackServesListsAndRefusesWriting) {
    ManagerEnv env;
    GameData game;
    game.writer.write(env.folder / "bundles", "game");
    env.manager->add_descriptor("game", "bundles/game.lhd");
    LinearFileManager::FallbackFileSystem& fallback = *env.manager->fallback();
    EXPECT_TRUE(fallback.exists("data/shared.xml"));
    EXPECT_TRUE(fallback.exists("data\\common\\c3"));
    EXPECT_FALSE(fallback.exists("data/none.xml"));
    EXPECT_TRUE(fallback.is_directory("data"));
    EXPECT_TRUE(fallback.is_directory("data/common"));
    EXPECT_FALSE(fallback.is_directory("data/shared.xml"));
    std::vector<std::string> names;
    fallback.list(names, "data", false);
    EXPECT_EQ(names, (std::vector<std::string>{"shared.xml"}));
    names.clear();
    fallback.list(names, "", true);
    EXPECT_EQ(names, (std::vector<std::string>{"data"}));
    EXPECT_THROW(fallback.open("data/shared.xml", "w", "", 0), kvl::ErrorWithCStack);
    kvl::Archive a = fallback.open("data/shared.xml", "r", "", 0);
    EXPECT_EQ(a.size(), 777u);
    EXPECT_TRUE(env.log.contains("WRN", "[LinearFile] Using fallback for data/shared.xml"));
    EXPECT_FALSE(kvl::is_valid_archive(fallback.open("data/none.xml", "r", "", 0)));
    EXPECT_FALSE(kvl::is_valid_archive(fallback.open("data/common", "r", "", 0)));
}

TEST(LinearFileManager, LoadProgressCountsOpenedFiles) {
    EXPECT_EQ(kvl::level_load_progress(), -1.0f);
    ManagerEnv env;
    LinearWriter w;
    std::vector<uint32_t> members;
    for (int i = 0; i < 200; ++i)
        members.push_back(w.add_file("", "f" + std::to_string(i), std::string(10, char('a' + i % 26))));
    w.add_linear_file("level", members);
    w.write(env.folder.path(), "game");
    env.manager->add_descriptor("game", "game.lhd");
    EXPECT_EQ(kvl::level_load_progress(), 0.0f);
    env.manager->mount({{"level", "level"}});
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(env.read("f" + std::to_string(i)), std::string(10, char('a' + i % 26)));
    EXPECT_EQ(kvl::level_load_progress(), 25.0f);
    env.manager->unmount(env.manager->mount_ids()[0]);
    EXPECT_EQ(env.manager->retired_files(), 200u);
    EXPECT_EQ(kvl::level_load_progress(), 100.0f);
}

TEST(LinearFileManager, LoadProgressStaysAtMostAHundredWhenFilesAreOpenedAgain) {
    ManagerEnv env;
    LinearWriter w;
    std::vector<uint32_t> members;
    for (int i = 0; i < 4; ++i) members.push_back(w.add_file("", "f" + std::to_string(i), "bytes"));
    w.add_linear_file("level", members);
    w.write(env.folder.path(), "game");
    env.manager->add_descriptor("game", "game.lhd");
    env.manager->mount({{"level", "level"}});
    // Ten opens of one file of four count no more than all four.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(env.read("f0"), "bytes");
    EXPECT_GE(kvl::level_load_progress(), 25.0f);
    EXPECT_LE(kvl::level_load_progress(), 100.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(env.read("f" + std::to_string(i)), "bytes");
    EXPECT_EQ(kvl::level_load_progress(), 100.0f);
}

TEST(LinearFileManager, DamagedDescriptorLeavesTheManagerAsItWas) {
    ManagerEnv env;
    GameData game;
    auto raw = game.writer.raw();
    raw.entries[0].home = 9;
    env.folder.write("game.lhd", raw.serialise());
    EXPECT_THROW(env.manager->add_descriptor("game", "game.lhd"), kvl::ErrorWithCStack);
    EXPECT_TRUE(env.manager->descriptors().empty());
    EXPECT_EQ(env.manager->fallback_id(), -1);
}

} // namespace
