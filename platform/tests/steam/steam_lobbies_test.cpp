#include <gtest/gtest.h>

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

} // namespace
