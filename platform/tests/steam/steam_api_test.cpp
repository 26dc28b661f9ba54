#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_root.h"
#include "steam_test_root.h"

namespace {

using steam_test::TempSteamRoot;

using steam_test::SteamEnvironment;

TEST(SteamApi, InitNeedsARootAndAUser) {
    TempSteamRoot temp;
    const struct {
        const char* name;
        const char* root;
        const char* user;
    } cases[] = {
        {"no user", temp.path.c_str(), nullptr},
        {"user 0", temp.path.c_str(), "0"},
        {"user not a number", temp.path.c_str(), "7x"},
        {"root not makeable", "/proc/kvl-steam", "7"},
    };
    for (auto& c : cases) {
        SteamEnvironment environment(c.root, c.user);
        steam_test::WarningCatcher quiet;
        EXPECT_FALSE(SteamAPI_Init()) << c.name;
        EXPECT_FALSE(SteamUser()) << c.name;
        EXPECT_FALSE(SteamNetworking()) << c.name;
    }
}

TEST(SteamApi, UserIdentityIsIndividualInstanceOne) {
    TempSteamRoot temp;
    SteamEnvironment environment(temp.path.c_str(), "7");
    ASSERT_TRUE(SteamAPI_Init()) << platform::steam::init_refusal();
    ASSERT_TRUE(SteamUser());
    EXPECT_EQ(SteamUser()->GetSteamID(), 0x0110000100000007ull);
    EXPECT_TRUE(SteamNetworking());
    EXPECT_FALSE(SteamGameServer());
    ASSERT_TRUE(SteamGameServer_Init(0, 0, 0, 0, 0, 2, "", ""));
    ASSERT_TRUE(SteamGameServer());
    EXPECT_EQ(SteamGameServer()->GetSteamID(), 0x0130000100000001ull);
    SteamGameServer_Shutdown();
    EXPECT_FALSE(SteamGameServer());
    EXPECT_TRUE(SteamUser());
}

TEST(SteamApi, UsersSecondProcessFailsInit) {
    TempSteamRoot temp;
    std::string refusal;
    auto root = platform::steam::Root::open(temp.path, refusal);
    ASSERT_TRUE(root) << refusal;
    auto other_process = root->claim_user(7); // what the user's first process holds
    ASSERT_TRUE(other_process);
    SteamEnvironment environment(temp.path.c_str(), "7");
    steam_test::WarningCatcher quiet;
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(SteamUser());
    other_process.reset();
    EXPECT_TRUE(SteamAPI_Init()) << platform::steam::init_refusal();
}

TEST(SteamApi, UserlessGameServerHasNetworkingFromItsId) {
    TempSteamRoot temp;
    SteamEnvironment environment(temp.path.c_str(), nullptr);
    ASSERT_TRUE(SteamGameServer_Init(0x7F000001, 8766, 27015, 0, 0, 2, "test", "1.0.0.0")) << platform::steam::init_refusal();
    EXPECT_FALSE(SteamUser());
    ASSERT_TRUE(SteamNetworking());
    ASSERT_TRUE(SteamGameServerNetworking());
    EXPECT_EQ(SteamGameServer()->GetSteamID() >> 52, 0x013u);
    SteamGameServer_Shutdown();
    EXPECT_FALSE(SteamNetworking());
}

TEST(SteamApi, CallbacksRunOnlyInsideRunCallbacksAndReplaceByOwner) {
    TempSteamRoot temp;
    std::string refusal;
    platform::steam::ClientOptions options;
    options.root = temp.path;
    options.user = 9;
    auto client = platform::steam::Client::start(options, refusal);
    ASSERT_TRUE(client) << refusal;
    int owner = 0;
    std::vector<std::string> calls;
    client->register_callback(&owner, 1202, [&](const void*) { calls.push_back("first"); });
    client->register_callback(&owner, 1202, [&](const void* r) {
        calls.push_back("second " + std::to_string(static_cast<const P2PSessionRequest_t*>(r)->remote));
    });
    client->register_callback(&owner, 1203, [&](const void*) { calls.push_back("other id"); });
    P2PSessionRequest_t request;
    request.remote = 42;
    client->queue_callback(1202, &request, sizeof request);
    EXPECT_TRUE(calls.empty());
    client->run_callbacks();
    EXPECT_EQ(calls, std::vector<std::string>{"second 42"});
    client->run_callbacks();
    EXPECT_EQ(calls.size(), 1u);
    client->unregister_callback(&owner, 1202);
    client->queue_callback(1202, &request, sizeof request);
    client->run_callbacks();
    EXPECT_EQ(calls.size(), 1u);
}

TEST(SteamApi, CallResultsGoOnceToTheirHandleAndOnlyInsideRunCallbacks) {
    TempSteamRoot temp;
    std::string refusal;
    platform::steam::ClientOptions options;
    options.root = temp.path;
    options.user = 9;
    auto a = platform::steam::Client::start(options, refusal);
    options.user = 10;
    auto b = platform::steam::Client::start(options, refusal);
    ASSERT_TRUE(a && b) << refusal;
    NumberOfCurrentPlayers_t record;
    record.players = 3;
    const SteamAPICall_t first = a->queue_call_result(NumberOfCurrentPlayers_t::k_iCallback, &record, sizeof record, true);
    const SteamAPICall_t second = b->queue_call_result(NumberOfCurrentPlayers_t::k_iCallback, &record, sizeof record, false);
    const SteamAPICall_t third = a->queue_call_result(NumberOfCurrentPlayers_t::k_iCallback, &record, sizeof record, false);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second); // distinct across the process's participants
    EXPECT_NE(first, third);
    EXPECT_NE(second, third);
    int owner1 = 0, owner2 = 0, owner3 = 0;
    std::vector<std::string> calls;
    a->register_call_result(&owner1, first, [&](const void* r, bool io_failure) {
        calls.push_back("first " + std::to_string(static_cast<const NumberOfCurrentPlayers_t*>(r)->players) +
                        (io_failure ? " io" : ""));
    });
    a->register_call_result(&owner2, first, [&](const void*, bool) { calls.push_back("gone"); });
    a->unregister_call_result(&owner2, first);
    a->register_call_result(&owner3, third, [&](const void*, bool io_failure) {
        calls.push_back(std::string("third") + (io_failure ? " io" : ""));
    });
    // A callback registered for the id hears callbacks, not call results.
    a->register_callback(&owner1, NumberOfCurrentPlayers_t::k_iCallback, [&](const void*) { calls.push_back("callback"); });
    EXPECT_TRUE(calls.empty());
    a->run_callbacks();
    EXPECT_EQ(calls, (std::vector<std::string>{"first 3 io", "third"}));
    a->run_callbacks();
    EXPECT_EQ(calls.size(), 2u); // once
}

} // namespace
