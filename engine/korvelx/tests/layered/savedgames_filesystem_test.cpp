#include "../files/temp_folder.h"
#include "failure_text.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/layered/saved_game_datastore.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using kvl_test::TempFolder;
using kvl_test::error_text;

TEST(SavedGamesFileSystem, NamesAreSave0ToSave9) {
    const struct {
        const char* name;
        bool valid;
    } rows[] = {
        {"save0.sav", true},      {"save7.sav", true},   {"save9.sav", true},  {"save10.sav", false},
        {"Save1.sav", false},     {"save1.SAV", false},  {"slot/save1.sav", false}, {"savea.sav", false},
        {"save1.sav ", false},    {"save1_sav", false},  {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kvl::SavedGamesFileSystem::is_valid_path(row.name), row.valid) << row.name;
}

TEST(SavedGamesFileSystem, MakesTheSavesFolderAndChecksNames) {
    TempFolder folder;
    kvl::LogCapture capture;
    kvl::SavedGamesFileSystem saves(folder.path());
    EXPECT_EQ(kvl::SavedGamesFileSystem::instance(), &saves);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "saves"));
    EXPECT_TRUE(capture.contains("INF", "[SavedGamesFileSystem] Saved games mounted to " + folder.path() + "saves"));

    folder.write("saves/save3.sav", "3");
    folder.write("saves/notes.txt", "n");
    EXPECT_TRUE(saves.exists("save3.sav"));
    EXPECT_FALSE(saves.exists("notes.txt"));
    EXPECT_FALSE(saves.exists("save10.sav"));
    EXPECT_EQ(saves.missing("save4.sav"), kvl::path_absent);
    EXPECT_FALSE(saves.is_directory("save3.sav"));
    EXPECT_FALSE(saves.make_dir("slot"));
    EXPECT_EQ(saves.system_path("save3.sav"), folder / "saves/save3.sav");
    EXPECT_NE(saves.last_modified("save3.sav"), 0u);
    std::vector<std::string> names;
    saves.list(names, "", false);
    EXPECT_EQ(names.size(), 2u); // listings are not filtered

    const std::string wrong =
        "Saves must be named saveX.sav, with X between 0 and 9 inclusive. Wrong filename: save10.sav";
    EXPECT_NE(error_text([&] { saves.remove("save10.sav"); }).find(wrong), std::string::npos);
    EXPECT_NE(error_text([&] { saves.last_modified("save10.sav"); }).find("is_valid_path( path )"),
              std::string::npos);
    EXPECT_NE(error_text([&] { saves.open("save3.sav", "r", "", 0); })
                  .find("'open_savegame' should be used instead"),
              std::string::npos);
    for (const char* mode : {"a", "r+", "w+"})
        EXPECT_NE(error_text([&] { saves.open_savegame("save3.sav", mode, 0, 0, "", 0); })
                      .find("The 'a' and '+' file flags attributes are not allowed for saves"),
                  std::string::npos)
            << mode;
    EXPECT_TRUE(saves.remove("save3.sav"));
    EXPECT_FALSE(saves.exists("save3.sav"));
}

TEST(SavedGamesFileSystem, SavesGoThroughSavedGameStores) {
    TempFolder folder;
    kvl::SavedGamesFileSystem saves(folder.path());
    {
        kvl::Archive out = saves.open_savegame("save1.sav", "w", 0, 0, "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(out));
        EXPECT_NE(dynamic_cast<kvl::SavedGameDataStoreDiskFile*>(out.store().get()), nullptr);
        out.checked_write("abc", 3);
        out.checked_write("def", 3);
        // Nothing reaches the disk before the save is flushed.
        EXPECT_EQ(folder.read("saves/save1.sav"), "");
    }
    EXPECT_EQ(folder.read("saves/save1.sav"), "abcdef");

    kvl::Archive in = saves.open_savegame("save1.sav", "r", 0, 0, "", 0);
    ASSERT_TRUE(kvl::is_valid_archive(in));
    EXPECT_EQ(in.size(), 6u);
    char bytes[6];
    in.checked_read(bytes, 6);
    EXPECT_EQ(std::string(bytes, 6), "abcdef");
    // The disk's own answer for a missing file; the stack asks first and never gets it.
    EXPECT_THROW(saves.open_savegame("save2.sav", "r", 0, 0, "", 0), kvl::DiskError);
}

// The script layer's table reference rides along with the store.
struct HeldTable : kvl::SavedGameCallback {
    static inline int alive = 0;
    HeldTable() { ++alive; }
    ~HeldTable() override { --alive; }
};

TEST(SavedGamesFileSystem, AScriptTableIsHeldWithTheSave) {
    TempFolder folder;
    kvl::SavedGamesFileSystem saves(folder.path());
    kvl::SavedGamesFileSystem::set_callback_source([](int slot) -> std::unique_ptr<kvl::SavedGameCallback> {
        return slot == 3 ? std::make_unique<HeldTable>() : nullptr;
    });
    {
        kvl::Archive with = saves.open_savegame("save1.sav", "w", 0, 3, "", 0);
        kvl::Archive without = saves.open_savegame("save2.sav", "w", 0, 0, "", 0);
        EXPECT_EQ(HeldTable::alive, 1);
        auto* store = static_cast<kvl::SavedGameDataStore*>(with.store().get());
        EXPECT_NE(store->callback(), nullptr);
        EXPECT_EQ(static_cast<kvl::SavedGameDataStore*>(without.store().get())->callback(), nullptr);
    }
    EXPECT_EQ(HeldTable::alive, 0);
    kvl::SavedGamesFileSystem::set_callback_source(nullptr);
}

TEST(SavedGameDataStore, ReadingStopsAtTheSavedSize) {
    auto* bytes = new kvl::MemoryDataStore;
    bytes->resize(100);
    kvl::Archive disk("save0.sav", bytes, 0, 100, false);
    kvl::SavedGameDataStoreDiskFile store(disk, true);
    EXPECT_EQ(store.saved_size(), 100u);
    EXPECT_EQ(store.size(), 0u);
    char buffer[20];
    EXPECT_EQ(store.read(90, buffer, 20), 10u);
    EXPECT_EQ(store.read(100, buffer, 20), 0u);
    EXPECT_NE(error_text([&] { store.write(0, "x", 1); }).find("Cannot write in a file open for reading"),
              std::string::npos);
}

TEST(SavedGameDataStore, WritesReachTheDiskOnceAndContiguously) {
    auto* bytes = new kvl::MemoryDataStore;
    kvl::Archive disk("save0.sav", bytes, 0, 0, true);
    {
        auto* store = new kvl::SavedGameDataStoreDiskFile(disk, false);
        kvl::Archive save("save0.sav", store, 0, store->saved_size(), true);
        save.checked_write("one", 3);
        save.checked_write("two", 3);
        save.checked_write("three", 5);
        EXPECT_EQ(store->saved_size(), 0u);
        char c;
        EXPECT_NE(error_text([&] { store->read(0, &c, 1); }).find("Cannot read in a file open for writing"),
                  std::string::npos);
        EXPECT_EQ(bytes->size(), 0u);
    }
    ASSERT_EQ(bytes->size(), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), 11), "onetwothree");
}

// A save that cannot be written fails where the saver can see it; the
// destructor only logs.
TEST(SavedGameDataStore, AFailedSaveRaisesFromFlushAndIsLoggedOnDestruction) {
    static const char fixed[4] = {};
    kvl::Archive read_only("save0.sav", new kvl::ConstMemoryDataStore(fixed, 4, false), 0, 0, true);
    {
        auto* store = new kvl::SavedGameDataStoreDiskFile(read_only, false);
        kvl::Archive save("save0.sav", store, 0, 0, true);
        save.checked_write("data", 4);
        EXPECT_THROW(store->flush(), kvl::ErrorWithCStack);
        EXPECT_THROW(save.close(), kvl::ErrorWithCStack);
    }
    kvl::LogCapture capture;
    {
        kvl::Archive save("save0.sav", new kvl::SavedGameDataStoreDiskFile(read_only, false), 0, 0, true);
        save.checked_write("data", 4);
    }
    EXPECT_TRUE(capture.contains("ERR", "[SavedGameDataStore] Could not save save0.sav"));
}

} // namespace
