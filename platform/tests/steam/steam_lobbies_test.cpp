#include <gtest/gtest.h>

#include <sys/stat.h>

#include <latch>
#include <set>
#include <thread>

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_lobby.h"
#include "steam_lobby_fixture.h"
#include "steam_overlay_user.h"

namespace {

using namespace platform::steam;
using steam_test::LobbyFixture;
using steam_test::LobbyUser;
using steam_test::OverlayUser;

// The bytes of a chat fetch, as text.
std::string chat_text(Client& c, uint64_t lobby, uint32_t chat_id, uint64_t& sender) {
    char buffer[256] = {};
    int type = 0;
    const int n = c.lobby_chat_entry(lobby, int(chat_id), sender, buffer, sizeof buffer, type);
    EXPECT_EQ(type, n > 0 ? kChatEntryMessage : 0);
    return std::string(buffer, size_t(std::max(n, 0)));
}

TEST(SteamLobbies, MembersShareDataChatBothWaysAndOwnershipPassesOnLeaving) {
    LobbyFixture f;
    LobbyUser a = f.user(f.options(1));
    LobbyUser b = f.user(f.options(2));
    LobbyUser c = f.user(f.options(3));
    for (LobbyUser* u : {&a, &b, &c})
        LobbyFixture::watch(*u);

    const uint64_t lobby = f.create(*a.client, kLobbyPublic, 4);
    // Type 8 (chat), instance 0x40000, universe 1, the first number of the root.
    EXPECT_EQ(lobby, 0x0184000000000001ull);
    EXPECT_EQ(a->lobby_owner(lobby), user_id(1));
    EXPECT_EQ(a->member_count(lobby), 1);
    ASSERT_TRUE(a->set_lobby_data(lobby, "mode", "ctf"));
    ASSERT_TRUE(a->set_lobby_data(lobby, "map", "harbour"));

    EXPECT_EQ(f.list(*b.client), std::vector<uint64_t>{lobby});
    EXPECT_EQ(b->lobby_data(lobby, "mode"), "ctf"); // listed lobbies' data are known
    EXPECT_EQ(f.join(*b.client, lobby), kLobbyEnterSuccess);
    EXPECT_EQ(f.join(*c.client, lobby), kLobbyEnterSuccess);

    // The owner hears both arrivals, in order.
    auto entered = a.wait_for<LobbyChatUpdate_t>(2);
    ASSERT_EQ(entered.size(), 2u);
    EXPECT_EQ(entered[0].changed, user_id(2));
    EXPECT_EQ(entered[1].changed, user_id(3));
    for (auto& e : entered) {
        EXPECT_EQ(e.lobby, lobby);
        EXPECT_EQ(e.state, kMemberEntered);
    }
    EXPECT_EQ(a->member_count(lobby), 3);
    EXPECT_EQ(a->member_by_index(lobby, 0), user_id(1));
    EXPECT_EQ(a->member_by_index(lobby, 2), user_id(3));
    EXPECT_EQ(a->member_by_index(lobby, 3), 0u);

    // Lobby data by index, in the order set.
    std::string key, value;
    EXPECT_EQ(c->lobby_data_count(lobby), 2);
    ASSERT_TRUE(c->lobby_data_by_index(lobby, 1, key, value));
    EXPECT_EQ(key + "=" + value, "map=harbour");
    EXPECT_FALSE(c->lobby_data_by_index(lobby, 2, key, value));

    // A member's setter is refused and changes nothing.
    EXPECT_FALSE(b->set_lobby_data(lobby, "mode", "dm"));
    EXPECT_FALSE(b->set_member_limit(lobby, 8));
    EXPECT_FALSE(b->set_joinable(lobby, false));
    EXPECT_FALSE(b->set_lobby_type(lobby, kLobbyInvisible));
    EXPECT_FALSE(b->set_lobby_game_server(lobby, 0x7F000001, 27015, game_server_id(9)));
    EXPECT_EQ(b->lobby_data(lobby, "mode"), "ctf");

    // Member data reach the others as 505 naming the member.
    a.forget();
    ASSERT_TRUE(b->set_member_data(lobby, "colour", "red"));
    auto updates = a.wait_for<LobbyDataUpdate_t>(1);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].lobby, lobby);
    EXPECT_EQ(updates[0].member, user_id(2));
    EXPECT_EQ(a->member_data(lobby, user_id(2), "colour"), "red");
    EXPECT_EQ(a->member_data(lobby, user_id(3), "colour"), "");

    // The owner's lobby data reach everyone, the owner too, as 505 naming the lobby.
    for (LobbyUser* u : {&a, &b, &c}) {
        u->settle();
        u->forget();
    }
    ASSERT_TRUE(a->set_lobby_data(lobby, "mode", "dm"));
    for (LobbyUser* u : {&a, &b}) {
        updates = u->wait_for<LobbyDataUpdate_t>(1);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].member, lobby);
        EXPECT_EQ((*u)->lobby_data(lobby, "mode"), "dm");
    }

    // Chat both ways: every member hears both messages, its own included, in order.
    for (LobbyUser* u : {&a, &b, &c}) {
        u->settle();
        u->forget();
    }
    ASSERT_TRUE(a->send_lobby_chat(lobby, "hello", 6));
    for (LobbyUser* u : {&a, &b, &c})
        ASSERT_EQ(u->wait_for<LobbyChatMsg_t>(1).size(), 1u);
    ASSERT_TRUE(b->send_lobby_chat(lobby, "hi\0there", 8));
    for (LobbyUser* u : {&a, &b, &c}) {
        auto chat = u->wait_for<LobbyChatMsg_t>(2);
        ASSERT_EQ(chat.size(), 2u);
        EXPECT_EQ(chat[0].user, user_id(1));
        EXPECT_EQ(chat[1].user, user_id(2));
        EXPECT_EQ(chat[0].entry_type, kChatEntryMessage);
        uint64_t sender = 0;
        EXPECT_EQ(chat_text(*u->client, lobby, chat[0].chat_id, sender), std::string("hello\0", 6));
        EXPECT_EQ(sender, user_id(1));
        EXPECT_EQ(chat_text(*u->client, lobby, chat[1].chat_id, sender), std::string("hi\0there", 8));
        EXPECT_EQ(sender, user_id(2));
    }
    EXPECT_FALSE(a->send_lobby_chat(lobby, "", 0));
    const std::string too_long(4097, 'x');
    EXPECT_FALSE(a->send_lobby_chat(lobby, too_long.data(), int(too_long.size())));

    // The process records name the lobby for friends' game information.
    FriendGameInfo_t game;
    ASSERT_TRUE(a->friend_game(user_id(3), game));
    EXPECT_EQ(game.lobby, lobby);

    // The owner leaves: the others hear 2, and the first remaining member owns the lobby.
    b.forget();
    c.forget();
    a->leave_lobby(lobby);
    EXPECT_EQ(a->lobby(), 0u);
    for (LobbyUser* u : {&b, &c}) {
        auto left = u->wait_for<LobbyChatUpdate_t>(1);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].changed, user_id(1));
        EXPECT_EQ(left[0].state, kMemberLeft);
        EXPECT_EQ((*u)->lobby_owner(lobby), user_id(2));
    }
    EXPECT_TRUE(b->set_lobby_data(lobby, "mode", "race"));
    EXPECT_FALSE(a->send_lobby_chat(lobby, "gone", 5));
    b->leave_lobby(lobby);
    c->leave_lobby(lobby);
    // The file goes with its last member.
    EXPECT_EQ(f.read(lobby_file(steam_test::kApp, lobby)), "<none>");
    EXPECT_EQ(f.join(*a.client, lobby), kLobbyEnterMissing);
}

TEST(SteamLobbies, AMemberWhoLeftAndCameBackBetweenTwoReadsIsToldBothWays) {
    LobbyFixture f;
    LobbyUser owner = f.user(f.options(1));
    LobbyUser member = f.user(f.options(2));
    const uint64_t lobby = f.create(*owner.client, kLobbyPublic, 4);
    ASSERT_EQ(f.join(*member.client, lobby), kLobbyEnterSuccess);
    ASSERT_TRUE(member->set_member_data(lobby, "colour", "red"));
    owner.settle();
    LobbyFixture::watch(owner);
    member->leave_lobby(lobby);
    ASSERT_EQ(f.join(*member.client, lobby), kLobbyEnterSuccess);
    auto changes = owner.wait_for<LobbyChatUpdate_t>(2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].changed, user_id(2));
    EXPECT_EQ(changes[0].state, kMemberLeft);
    EXPECT_EQ(changes[1].changed, user_id(2));
    EXPECT_EQ(changes[1].state, kMemberEntered);
    // Its data went with it.
    EXPECT_EQ(owner->member_data(lobby, user_id(2), "colour"), "");
}

TEST(SteamLobbies, ALobbyWhoseMembersAllWentIsGoneForAJoiner) {
    LobbyFixture f;
    LobbyUser joiner = f.user(f.options(2));
    // A lobby left by a process that no longer lives: its record names it, its life lock is free.
    platform::steam::LobbyRecord orphan;
    orphan.id = lobby_id(77);
    orphan.owner = user_id(1);
    orphan.member_limit = 4;
    orphan.members.push_back({user_id(1), 0, "999998", {}});
    ASSERT_TRUE(f.root->make_folders(lobby_folder(steam_test::kApp)));
    ASSERT_TRUE(f.root->write_file(lobby_file(steam_test::kApp, orphan.id), encode_lobby(orphan)));
    EXPECT_TRUE(f.list(*joiner.client).empty());
    EXPECT_EQ(f.join(*joiner.client, orphan.id), kLobbyEnterMissing);
    EXPECT_EQ(f.read(lobby_file(steam_test::kApp, orphan.id)), "<none>");
}

TEST(SteamLobbies, JoinAnswersByWhoMayEnter) {
    LobbyFixture f;
    f.write_profile(1, "name Owner\nfriend 2\n");
    LobbyUser owner = f.user(f.options(1));
    LobbyUser friend_of_owner = f.user(f.options(2));
    LobbyUser stranger = f.user(f.options(3));
    LobbyUser invitee = f.user(f.options(4));
    LobbyFixture::watch(invitee);

    const uint64_t friends_only = f.create(*owner.client, kLobbyFriendsOnly, 8);
    EXPECT_EQ(f.join(*stranger.client, friends_only), kLobbyEnterNotAllowed);
    EXPECT_EQ(f.join(*invitee.client, friends_only), kLobbyEnterNotAllowed);
    EXPECT_EQ(f.join(*friend_of_owner.client, friends_only), kLobbyEnterSuccess);
    // Any member may invite; the invitation reaches the invitee's process.
    ASSERT_TRUE(friend_of_owner->invite_to_lobby(friends_only, user_id(4)));
    EXPECT_FALSE(stranger->invite_to_lobby(friends_only, user_id(3))); // not a member
    // The inviter moves on to a lobby of its own: the invitation still names the first.
    const uint64_t inviters_own = f.create(*friend_of_owner.client, kLobbyPublic, 2);
    FriendGameInfo_t game;
    ASSERT_TRUE(invitee->friend_game(user_id(2), game));
    ASSERT_EQ(game.lobby, inviters_own);
    invitee.settle(); // the invitation's datagram
    OverlayUser overlay(*invitee.client);
    ASSERT_TRUE(overlay.accept_invitation(user_id(2)));
    auto requested = invitee.wait_for<GameLobbyJoinRequested_t>(1);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].lobby, friends_only);
    EXPECT_EQ(requested[0].friend_id, user_id(2));
    EXPECT_EQ(f.join(*invitee.client, friends_only), kLobbyEnterSuccess);
    EXPECT_EQ(f.join(*stranger.client, friends_only), kLobbyEnterNotAllowed);
    // Accepted once; then the friend's own lobby is what the overlay offers.
    ASSERT_TRUE(overlay.accept_invitation(user_id(2)));
    requested = invitee.wait_for<GameLobbyJoinRequested_t>(2);
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested[1].lobby, inviters_own);
    // A user in no lobby and without an invitation gives nothing to accept.
    EXPECT_FALSE(overlay.accept_invitation(user_id(3)));

    const uint64_t small = f.create(*owner.client, kLobbyPublic, 2);
    const uint64_t closed = f.create(*owner.client, kLobbyPublic, 8);
    ASSERT_TRUE(owner->set_joinable(closed, false));
    const uint64_t hidden = f.create(*owner.client, kLobbyInvisible, 8);
    const uint64_t private_one = f.create(*owner.client, kLobbyPrivate, 8);
    const struct {
        const char* name;
        Client* joiner;
        uint64_t lobby;
        uint32_t response;
    } cases[] = {
        {"room for one more", stranger.client.get(), small, kLobbyEnterSuccess},
        {"full", invitee.client.get(), small, kLobbyEnterFull},
        {"a member again", stranger.client.get(), small, kLobbyEnterSuccess},
        {"not joinable", stranger.client.get(), closed, kLobbyEnterNotAllowed},
        {"invisible, by id", stranger.client.get(), hidden, kLobbyEnterSuccess},
        {"private, not invited", stranger.client.get(), private_one, kLobbyEnterNotAllowed},
        {"never made", stranger.client.get(), lobby_id(999), kLobbyEnterMissing},
        {"no lobby id", stranger.client.get(), user_id(1), kLobbyEnterMissing},
    };
    for (auto& c : cases)
        EXPECT_EQ(f.join(*c.joiner, c.lobby), c.response) << c.name;
    owner.settle(); // the joins' hints
    EXPECT_EQ(owner->member_count(small), 2);
    // The owner's invitation opens the private lobby.
    ASSERT_TRUE(owner->invite_to_lobby(private_one, user_id(3)));
    EXPECT_EQ(f.join(*stranger.client, private_one), kLobbyEnterSuccess);
}

// Lobbies of several owners with data a list is filtered on.
struct ListedLobbies {
    LobbyUser owners[5];
    uint64_t low = 0, high = 0, wordy = 0;
};

TEST(SteamLobbies, ListsTakePublicJoinableLobbiesThroughTheirFilters) {
    LobbyFixture f;
    ListedLobbies l;
    for (uint32_t i = 0; i < 5; ++i)
        l.owners[i] = f.user(f.options(10 + i));
    LobbyUser lister = f.user(f.options(1));
    LobbyUser joiner = f.user(f.options(2));
    // low: level 5, map alpha, 3 free places; high: level 10, map beta, full;
    // wordy: level "abc", map alpha, 7 free places.
    l.low = f.create(*l.owners[0].client, kLobbyPublic, 4);
    l.high = f.create(*l.owners[1].client, kLobbyPublic, 2);
    l.wordy = f.create(*l.owners[2].client, kLobbyPublic, 8);
    const uint64_t friends_only = f.create(*l.owners[3].client, kLobbyFriendsOnly, 8);
    const uint64_t closed = f.create(*l.owners[4].client, kLobbyPublic, 8);
    ASSERT_TRUE(l.owners[4]->set_joinable(closed, false));
    const struct {
        uint64_t lobby;
        int owner;
        const char* level;
        const char* map;
    } data[] = {{l.low, 0, "5", "alpha"},          {l.high, 1, "10", "beta"},  {l.wordy, 2, "abc", "alpha"},
                {friends_only, 3, "5", "alpha"}, {closed, 4, "5", "alpha"}};
    for (auto& d : data) {
        ASSERT_TRUE(l.owners[d.owner]->set_lobby_data(d.lobby, "level", d.level));
        ASSERT_TRUE(l.owners[d.owner]->set_lobby_data(d.lobby, "map", d.map));
    }
    ASSERT_EQ(f.join(*joiner.client, l.high), kLobbyEnterSuccess);

    using Ids = std::vector<uint64_t>;
    const Ids all = {l.low, l.high, l.wordy};
    const struct {
        const char* name;
        std::function<void(Client&)> filters;
        Ids expected;
    } cases[] = {
        {"none", [](Client&) {}, all},
        {"level <= 5", [](Client& c) { c.add_lobby_number_filter("level", 5, kLobbyCompareAtMost); }, {l.low}},
        {"level < 10", [](Client& c) { c.add_lobby_number_filter("level", 10, kLobbyCompareBelow); }, {l.low}},
        {"level == 10", [](Client& c) { c.add_lobby_number_filter("level", 10, kLobbyCompareEqual); }, {l.high}},
        {"level > 5", [](Client& c) { c.add_lobby_number_filter("level", 5, kLobbyCompareAbove); }, {l.high}},
        {"level >= 5", [](Client& c) { c.add_lobby_number_filter("level", 5, kLobbyCompareAtLeast); }, {l.low, l.high}},
        {"level != 5", [](Client& c) { c.add_lobby_number_filter("level", 5, kLobbyCompareNotEqual); }, {l.high}},
        {"no such key", [](Client& c) { c.add_lobby_number_filter("score", 0, kLobbyCompareAtLeast); }, {}},
        {"map == alpha", [](Client& c) { c.add_lobby_text_filter("map", "alpha", kLobbyCompareEqual); }, {l.low, l.wordy}},
        {"map != alpha", [](Client& c) { c.add_lobby_text_filter("map", "alpha", kLobbyCompareNotEqual); }, {l.high}},
        {"map < b", [](Client& c) { c.add_lobby_text_filter("map", "b", kLobbyCompareBelow); }, {l.low, l.wordy}},
        {"map <= alpha", [](Client& c) { c.add_lobby_text_filter("map", "alpha", kLobbyCompareAtMost); }, {l.low, l.wordy}},
        {"map > alpha", [](Client& c) { c.add_lobby_text_filter("map", "alpha", kLobbyCompareAbove); }, {l.high}},
        {"map >= alpha", [](Client& c) { c.add_lobby_text_filter("map", "alpha", kLobbyCompareAtLeast); }, all},
        {"level as text == abc", [](Client& c) { c.add_lobby_text_filter("level", "abc", kLobbyCompareEqual); }, {l.wordy}},
        {"1 free place", [](Client& c) { c.add_lobby_slots_filter(1); }, {l.low, l.wordy}},
        {"4 free places", [](Client& c) { c.add_lobby_slots_filter(4); }, {l.wordy}},
        {"0 free places", [](Client& c) { c.add_lobby_slots_filter(0); }, all},
        {"2 results", [](Client& c) { c.add_lobby_result_count(2); }, {l.low, l.high}},
        {"any distance", [](Client& c) { c.add_lobby_distance_filter(3); }, all},
        {"comparison 4 is ignored", [](Client& c) { c.add_lobby_number_filter("level", 5, 4); }, all},
        {"comparison -3 is ignored", [](Client& c) { c.add_lobby_text_filter("map", "beta", -3); }, all},
        {"map alpha and 4 free places",
         [](Client& c) {
             c.add_lobby_text_filter("map", "alpha", kLobbyCompareEqual);
             c.add_lobby_slots_filter(4);
         },
         {l.wordy}},
        {"map alpha and level >= 0",
         [](Client& c) {
             c.add_lobby_text_filter("map", "alpha", kLobbyCompareEqual);
             c.add_lobby_number_filter("level", 0, kLobbyCompareAtLeast);
         },
         {l.low}},
    };
    for (auto& c : cases) {
        c.filters(*lister.client);
        EXPECT_EQ(f.list(*lister.client), c.expected) << c.name;
        // Filters serve one request only.
        EXPECT_EQ(f.list(*lister.client), all) << c.name;
    }
    EXPECT_EQ(lister->listed_lobby(3), 0u);
    EXPECT_EQ(lister->listed_lobby(-1), 0u);
    EXPECT_EQ(lister->member_count(l.high), 2);
    EXPECT_EQ(lister->member_limit(l.wordy), 8);
    EXPECT_EQ(lister->lobby_owner(l.wordy), user_id(12));

    // Fifty by default.
    LobbyUser many = f.user(f.options(30));
    for (int i = 0; i < 52; ++i)
        f.create(*many.client, kLobbyPublic, 4);
    EXPECT_EQ(f.list(*lister.client).size(), 50u);
    lister->add_lobby_result_count(100);
    EXPECT_EQ(f.list(*lister.client).size(), 55u);
}

TEST(SteamLobbies, EightUsersRaceForTheFourFreePlaces) {
    LobbyFixture f;
    LobbyUser owner = f.user(f.options(1));
    const uint64_t lobby = f.create(*owner.client, kLobbyPublic, 5);
    std::vector<LobbyUser> joiners;
    for (uint32_t i = 0; i < 8; ++i)
        joiners.push_back(f.user(f.options(100 + i)));
    std::vector<uint32_t> responses(8, 0);
    std::latch start(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread has its own participant; answers come by its own run_callbacks.
            Client& c = *joiners[i].client;
            LobbyEnter_t entered;
            bool got = false;
            int holder = 0;
            c.register_call_result(&holder, c.join_lobby(lobby), [&](const void* r, bool) {
                std::memcpy(&entered, r, sizeof entered);
                got = true;
            });
            for (int k = 0; k < 100 && !got; ++k)
                c.run_callbacks();
            responses[i] = got ? entered.response : 0;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::count(responses.begin(), responses.end(), kLobbyEnterSuccess), 4);
    EXPECT_EQ(std::count(responses.begin(), responses.end(), kLobbyEnterFull), 4);
    owner->request_lobby_data(lobby);
    EXPECT_EQ(owner->member_count(lobby), 5);
    std::set<uint64_t> members;
    for (int i = 0; i < 5; ++i)
        members.insert(owner->member_by_index(lobby, i));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(members.count(joiners[i]->user_id()), responses[i] == kLobbyEnterSuccess ? 1u : 0u) << i;
}

TEST(SteamLobbies, TheProcessInterfaceAnswersInsideRunCallbacksAndCutsFieldsToTheirBuffers) {
    steam_test::TempSteamRoot temp;
    steam_test::SteamEnvironment environment(temp.path.c_str(), "5");
    EXPECT_FALSE(SteamMatchmaking());
    ASSERT_TRUE(SteamAPI_Init()) << init_refusal();
    ISteamMatchmaking* mm = SteamMatchmaking();
    ASSERT_TRUE(mm);
    EXPECT_EQ(mm->CreateLobby(kLobbyPublic, 0), 0u);   // no room for anyone
    EXPECT_EQ(mm->CreateLobby(kLobbyPublic, 251), 0u); // over the most
    EXPECT_EQ(mm->CreateLobby(4, 8), 0u);              // no such type
    const SteamAPICall_t call = mm->CreateLobby(kLobbyFriendsOnly, 8);
    ASSERT_NE(call, 0u);
    uint64_t lobby = 0;
    int owner = 0;
    SteamAPI_RegisterCallResult(&owner, call, [&](const void* r, bool io_failure) {
        EXPECT_FALSE(io_failure);
        EXPECT_EQ(static_cast<const LobbyCreated_t*>(r)->result, kResultOk);
        lobby = static_cast<const LobbyCreated_t*>(r)->lobby;
    });
    EXPECT_EQ(lobby, 0u);
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(is_lobby_id(lobby));
    EXPECT_EQ(mm->GetLobbyOwner(lobby), user_id(5));
    EXPECT_EQ(mm->GetLobbyMemberLimit(lobby), 8);
    const std::string long_key(70, 'k'), long_value(100, 'v');
    ASSERT_TRUE(mm->SetLobbyData(lobby, long_key.c_str(), long_value.c_str()));
    ASSERT_TRUE(mm->SetLobbyData(lobby, "map", "harbour"));
    EXPECT_FALSE(mm->SetLobbyData(lobby, "", "x"));
    EXPECT_EQ(mm->GetLobbyDataCount(lobby), 2);
    char key[64], value[64];
    ASSERT_TRUE(mm->GetLobbyDataByIndex(lobby, 0, key, sizeof key, value, sizeof value));
    EXPECT_EQ(std::string(key), long_key.substr(0, 63));
    EXPECT_EQ(std::string(value), long_value.substr(0, 63));
    EXPECT_FALSE(mm->GetLobbyDataByIndex(lobby, 2, key, sizeof key, value, sizeof value));
    EXPECT_STREQ(mm->GetLobbyData(lobby, long_key.c_str()), long_value.c_str());
    EXPECT_TRUE(mm->DeleteLobbyData(lobby, "map"));
    EXPECT_STREQ(mm->GetLobbyData(lobby, "map"), "");
    mm->SetLobbyMemberData(lobby, "ready", "1");
    EXPECT_STREQ(mm->GetLobbyMemberData(lobby, user_id(5), "ready"), "1");
    mm->SetLobbyGameServer(lobby, 0x7F000001, 27015, game_server_id(3));
    uint32_t ip = 0;
    uint16_t port = 0;
    uint64_t server = 0;
    ASSERT_TRUE(mm->GetLobbyGameServer(lobby, &ip, &port, &server));
    EXPECT_EQ(ip, 0x7F000001u);
    EXPECT_EQ(port, 27015);
    EXPECT_EQ(server, game_server_id(3));
    EXPECT_TRUE(mm->SetLobbyType(lobby, kLobbyPublic));
    EXPECT_FALSE(mm->SetLobbyMemberLimit(lobby, 0));
    // Its own chat comes back by 507 inside RunCallbacks, fetched into 256 bytes.
    std::vector<uint32_t> chat;
    SteamAPI_RegisterCallback(&owner, LobbyChatMsg_t::k_iCallback,
                              [&](const void* r) { chat.push_back(static_cast<const LobbyChatMsg_t*>(r)->chat_id); });
    const std::string message(300, 'm');
    ASSERT_TRUE(mm->SendLobbyChatMsg(lobby, message.data(), int(message.size())));
    EXPECT_TRUE(chat.empty());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(chat.size(), 1u);
    char buffer[256];
    uint64_t sender = 0;
    int type = 0;
    EXPECT_EQ(mm->GetLobbyChatEntry(lobby, int(chat[0]), &sender, buffer, sizeof buffer, &type), 256);
    EXPECT_EQ(sender, user_id(5));
    EXPECT_EQ(type, kChatEntryMessage);
    SteamAPI_UnregisterCallback(&owner, LobbyChatMsg_t::k_iCallback);
    // A data request answers 505 inside RunCallbacks, success 0 for a lobby not there.
    std::vector<LobbyDataUpdate_t> updates;
    SteamAPI_RegisterCallback(&owner, LobbyDataUpdate_t::k_iCallback,
                              [&](const void* r) { updates.push_back(*static_cast<const LobbyDataUpdate_t*>(r)); });
    EXPECT_TRUE(mm->RequestLobbyData(lobby_id(4000)));
    EXPECT_FALSE(mm->RequestLobbyData(user_id(5)));
    SteamAPI_RunCallbacks();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().lobby, lobby_id(4000));
    EXPECT_EQ(updates.back().success, 0);
    SteamAPI_UnregisterCallback(&owner, LobbyDataUpdate_t::k_iCallback);
    // Shutting down leaves the lobby: its file goes with its last member.
    SteamAPI_Shutdown();
    EXPECT_FALSE(SteamMatchmaking());
    struct stat st {};
    EXPECT_NE(lstat((temp.path + "/" + lobby_file(0, lobby)).c_str(), &st), 0);
}

} // namespace
