// Writers killed at random points (SIGKILL, so nothing of theirs runs on the
// way out): every file is afterwards its old or its new version, and the
// next load succeeds. The seed is fixed, so every run kills at the same set
// of delays; the whole test takes about a second.
#include "korvelx/config/database/database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kvl::idstring;
using kvl_test::TempFolder;

// Runs step(0), step(1), ... in a child until it is killed after delay.
void kill_during(const std::function<void(int)>& step, std::chrono::microseconds delay) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            for (int i = 0;; ++i)
                step(i);
        } catch (...) {
        }
        _exit(3);
    }
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
}

// Names in the folder (and below) that look like a writer's temporary file.
std::vector<std::string> unfinished_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

std::string tank_with_speed(int speed) {
    kvl::Node node(idstring("unit"), false);
    node.set_parameter(idstring("name"), "tank");
    node.set_parameter(idstring("speed"), std::to_string(speed));
    return node.to_xml();
}

TEST(KilledWriters, DatabaseSavesAndGameSavesAreOldOrNew) {
    TempFolder folder;
    fs::copy(std::string(KVL_TEST_DATA_DIR) + "/database/project", folder / "project", fs::copy_options::recursive);
    const std::string original_tank = folder.read("project/unit/tank.xml");
    // Saves large enough that a kill often lands inside one.
    const std::string save_a(1 << 20, 'a'), save_b(1 << 20, 'b');
    {
        kvl::SavedGamesFileSystem saves(folder.path());
        kvl::Archive out = saves.open_savegame("save0.sav", "w", 0, 0, "", 0);
        out.checked_write(save_a.data(), static_cast<uint32_t>(save_a.size()));
        out.close();
    }
    const std::set<std::string> tanks{original_tank, tank_with_speed(0), tank_with_speed(1)};
    // A private index stays private through every rewrite.
    ASSERT_EQ(chmod((folder / "project/index.xml").c_str(), 0600), 0);

    std::mt19937 random(31);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int round = 0; round < 24; ++round) {
        kill_during(
            [&](int i) {
                kvl::DiskFileSystem disk(folder.path());
                kvl::Database db(false, &disk, "project");
                if (!db.load())
                    _exit(4);
                const kvl::DatabaseEntry& tank = db.find(idstring("unit"), idstring("tank"), {});
                kvl::Node node(idstring("unit"), false);
                node.set_parameter(idstring("name"), "tank");
                node.set_parameter(idstring("speed"), std::to_string(i % 2));
                db.save_node(node, tank);
                db.save(true);
                kvl::SavedGamesFileSystem saves(folder.path());
                kvl::Archive out = saves.open_savegame("save0.sav", "w", 0, 0, "", 0);
                const std::string& bytes = i % 2 ? save_b : save_a;
                out.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
                out.close();
            },
            std::chrono::microseconds(delay_us(random)));

        SCOPED_TRACE(round);
        EXPECT_EQ(tanks.count(folder.read("project/unit/tank.xml")), 1u);
        const std::string save = folder.read("saves/save0.sav");
        EXPECT_TRUE(save == save_a || save == save_b) << save.size();
        // The next start (the database open, the saved-game mount) sweeps
        // what the killed writer left unfinished.
        kvl::DiskFileSystem disk(folder.path());
        kvl::Database db(false, &disk, "project");
        EXPECT_TRUE(db.load());
        EXPECT_TRUE(db.find(idstring("unit"), idstring("tank"), {}).valid());
        kvl::SavedGamesFileSystem saves(folder.path());
        EXPECT_EQ(unfinished_files(folder.path()), std::vector<std::string>{});
        EXPECT_EQ(fs::status(folder / "project/index.xml").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

} // namespace
