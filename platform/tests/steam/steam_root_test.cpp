#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/steam/steam_root.h"
#include "steam_test_root.h"

namespace {

using namespace platform::steam;
using steam_test::TempSteamRoot;
using steam_test::WarningCatcher;

mode_t steam_test_mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(SteamRoot, IsMadeClosedWithASecretKeptAcrossOpens) {
    TempSteamRoot temp;
    std::string refusal;
    auto first = Root::open(temp.path, refusal);
    ASSERT_TRUE(first) << refusal;
    EXPECT_EQ(steam_test_mode(temp.path), 0700u);
    EXPECT_EQ(steam_test_mode(temp.path + "/secret"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(temp.path + "/secret"), 32u);
    EXPECT_NE(first->secret(), (std::array<uint8_t, 32>{}));
    auto second = Root::open(temp.path, refusal);
    ASSERT_TRUE(second) << refusal;
    EXPECT_EQ(first->secret(), second->secret());
}

TEST(SteamRoot, UnsafeRootsAndSecretsAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& root);
    };
    const Case cases[] = {
        {"secret 0644", [](const std::string& root) { chmod((root + "/secret").c_str(), 0644); }},
        {"secret of 31 bytes", [](const std::string& root) { truncate((root + "/secret").c_str(), 31); }},
        {"secret a link",
         [](const std::string& root) {
             rename((root + "/secret").c_str(), (root + "/real").c_str());
             symlink((root + "/real").c_str(), (root + "/secret").c_str());
         }},
        {"root 0755", [](const std::string& root) { chmod(root.c_str(), 0755); }},
    };
    for (auto& c : cases) {
        TempSteamRoot temp;
        std::string refusal;
        ASSERT_TRUE(Root::open(temp.path, refusal)) << refusal;
        c.spoil(temp.path);
        refusal.clear();
        EXPECT_FALSE(Root::open(temp.path, refusal)) << c.name;
        EXPECT_FALSE(refusal.empty()) << c.name;
    }
}

TEST(SteamRoot, LiveProcessesLeaveOutDeadAndBadRecords) {
    TempSteamRoot temp;
    std::string refusal;
    auto root = Root::open(temp.path, refusal);
    ASSERT_TRUE(root) << refusal;
    auto alive = root->register_process("alive", {0x0110000100000005ull, 0, 4000});
    ASSERT_TRUE(alive);
    // A child registers and exits: its life lock goes with it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = root->register_process("gone", {0x0110000100000006ull, 0, 4001});
        _exit(lock ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A live process whose record is cut short.
    auto broken = root->register_process("broken", {0x0110000100000007ull, 0, 4002});
    ASSERT_TRUE(broken);
    truncate((temp.path + "/live/procs/broken.rec").c_str(), 10);

    WarningCatcher warnings;
    auto live = root->live_processes();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].name, "alive");
    EXPECT_EQ(live[0].record.port, 4000);
    EXPECT_TRUE(warnings.has("broken.rec"));
    EXPECT_TRUE(root->find_live(0x0110000100000005ull));
    EXPECT_FALSE(root->find_live(0x0110000100000006ull));
}

TEST(SteamRoot, UserLockIsHeldOnceAndCountersRise) {
    TempSteamRoot temp;
    std::string refusal;
    auto root = Root::open(temp.path, refusal);
    ASSERT_TRUE(root) << refusal;
    auto first = root->claim_user(7);
    ASSERT_TRUE(first);
    EXPECT_FALSE(root->claim_user(7));
    EXPECT_TRUE(root->claim_user(8));
    first.reset();
    EXPECT_TRUE(root->claim_user(7));
    EXPECT_EQ(root->next_game_server_number(), 1u);
    EXPECT_EQ(root->next_game_server_number(), 2u);
    auto again = Root::open(temp.path, refusal);
    EXPECT_EQ(again->next_game_server_number(), 3u);
}

} // namespace
