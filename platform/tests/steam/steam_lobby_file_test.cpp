// The lobby file's bytes, damaged files and malformed hints.
#include <gtest/gtest.h>

#include "platform/network/socket.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_lobby.h"
#include "platform/steam/steam_message.h"
#include "steam_lobby_fixture.h"

namespace {

using namespace platform;
using namespace platform::steam;
using steam_test::LobbyFixture;
using steam_test::LobbyUser;
using steam_test::WarningCatcher;

constexpr uint32_t kLoopback = 0x7F000001;

// A lobby laid out byte by byte as the file is documented: each field can be
// set apart, so a damaged file is the good one with one field changed.
struct HandLobby {
    uint32_t magic = 0x594C564B; // "KVLY"
    uint8_t version = 1;
    uint64_t id = 0x0184000000000007ull;
    uint64_t owner = 0x0110000100000005ull;
    uint8_t type = 2;
    uint16_t limit = 4;
    uint8_t joinable = 1;
    uint32_t written = 3;
    uint32_t server_address = 0x7F000001;
    uint16_t server_port = 27015;
    uint64_t server_id = 0;
    uint32_t next_chat = 2;
    std::vector<uint64_t> members = {0x0110000100000005ull};
    std::string process = "123";
    std::string member_key = "c";
    std::string member_value = "red";
    std::string key = "mode";
    std::string value = "dm";
    uint32_t chat_id = 1;
    uint8_t departure = 4;
    std::vector<uint8_t> tail;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        auto put = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        auto text = [&](const std::string& t, int n) {
            put(t.size(), n);
            out.insert(out.end(), t.begin(), t.end());
        };
        put(magic, 4);
        put(version, 1);
        put(id, 8);
        put(owner, 8);
        put(type, 1);
        put(limit, 2);
        put(joinable, 1);
        put(written, 4);
        put(server_address, 4);
        put(server_port, 2);
        put(server_id, 8);
        put(next_chat, 4);
        put(members.size(), 2);
        for (uint64_t m : members) {
            put(m, 8);
            put(2, 4); // entered at the second write
            text(process, 1);
            put(1, 1); // one member entry
            text(member_key, 1);
            text(member_value, 2);
        }
        put(1, 1); // one lobby entry
        text(key, 1);
        text(value, 2);
        put(1, 1); // one chat message
        put(chat_id, 4);
        put(owner, 8);
        put(1, 1); // a message
        text("hi", 2);
        put(0, 1); // no invitations
        put(1, 1); // one departure
        put(0x0110000100000009ull, 8);
        put(departure, 1);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
};

TEST(SteamLobbyFile, HandWrittenLobbyReadsFieldByFieldAndWritesBackTheSame) {
    const auto bytes = HandLobby().bytes();
    std::string reason;
    auto lobby = parse_lobby(bytes.data(), bytes.size(), reason);
    ASSERT_TRUE(lobby) << reason;
    EXPECT_EQ(lobby->id, 0x0184000000000007ull);
    EXPECT_TRUE(is_lobby_id(lobby->id));
    EXPECT_EQ(lobby->owner, user_id(5));
    EXPECT_EQ(lobby->type, kLobbyPublic);
    EXPECT_EQ(lobby->member_limit, 4);
    EXPECT_TRUE(lobby->joinable);
    EXPECT_EQ(lobby->version, 3u);
    EXPECT_EQ(lobby->server_port, 27015);
    ASSERT_EQ(lobby->members.size(), 1u);
    EXPECT_EQ(lobby->members[0].process, "123");
    EXPECT_EQ(lobby->members[0].since, 2u);
    EXPECT_EQ(lobby->members[0].data, (LobbyData{{"c", "red"}}));
    EXPECT_EQ(lobby->data, (LobbyData{{"mode", "dm"}}));
    ASSERT_EQ(lobby->chat.size(), 1u);
    EXPECT_EQ(std::string(lobby->chat[0].bytes.begin(), lobby->chat[0].bytes.end()), "hi");
    ASSERT_EQ(lobby->departures.size(), 1u);
    EXPECT_EQ(lobby->departures[0].user, user_id(9));
    EXPECT_EQ(lobby->departures[0].change, 4);
    EXPECT_EQ(encode_lobby(*lobby), bytes);
    EXPECT_EQ(lobby_file(480, lobby->id), "live/lobbies/480/0184000000000007.lobby");
}

// The good hand lobby with one field changed.
struct DamagedLobby {
    const char* name;
    std::function<void(HandLobby&)> damage;
    const char* reason;
};

std::vector<DamagedLobby> damaged_lobbies() {
    return {
        {"another magic", [](HandLobby& h) { h.magic = 0x424C564B; }, "not a lobby of version 1"},
        {"version 2", [](HandLobby& h) { h.version = 2; }, "not a lobby of version 1"},
        {"a user's id", [](HandLobby& h) { h.id = 0x0110000100000007ull; }, "no lobby id"},
        {"type 4", [](HandLobby& h) { h.type = 4; }, "type or joinable flag"},
        {"joinable 2", [](HandLobby& h) { h.joinable = 2; }, "type or joinable flag"},
        {"limit 0", [](HandLobby& h) { h.limit = 0; }, "member limit of 0"},
        {"limit 251", [](HandLobby& h) { h.limit = 251; }, "member limit of 251"},
        {"no members", [](HandLobby& h) { h.members.clear(); }, "0 members"},
        {"a member twice", [](HandLobby& h) { h.members.push_back(h.members[0]); }, "a member twice"},
        {"owner no member", [](HandLobby& h) { h.owner = 0x0110000100000006ull; }, "an owner who is no member"},
        {"a path for a process", [](HandLobby& h) { h.process = "../x"; }, "no record's"},
        {"an empty key", [](HandLobby& h) { h.key = ""; }, "a key of 0 bytes"},
        {"a value of 4097 bytes", [](HandLobby& h) { h.value.assign(4097, 'v'); }, "a value of 4097 bytes"},
        {"a member value of 257 bytes", [](HandLobby& h) { h.member_value.assign(257, 'v'); },
         "a value of 257 bytes"},
        {"a chat id not below the next", [](HandLobby& h) { h.chat_id = 2; }, "chat ids out of order"},
        {"a departure of kind 3", [](HandLobby& h) { h.departure = 3; }, "a departure of kind 3"},
        {"a byte past the end", [](HandLobby& h) { h.tail = {0}; }, "1 bytes past the end"},
    };
}

TEST(SteamLobbyFile, DamagedLobbiesAreRefusedWithTheirReason) {
    for (auto& c : damaged_lobbies()) {
        HandLobby hand;
        c.damage(hand);
        const auto bytes = hand.bytes();
        std::string reason;
        EXPECT_FALSE(parse_lobby(bytes.data(), bytes.size(), reason)) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    // Every cut of the good lobby is refused.
    const auto good = HandLobby().bytes();
    for (size_t n = 0; n < good.size(); ++n) {
        std::string reason;
        EXPECT_FALSE(parse_lobby(good.data(), n, reason)) << n;
    }
}

TEST(SteamLobbyFile, ADamagedFileUnderMembersChangesNothingAndIsToldOnceASecond) {
    LobbyFixture f;
    LobbyUser owner = f.user(f.options(1));
    LobbyUser member = f.user(f.options(2));
    const uint64_t lobby = f.create(*owner.client, kLobbyPublic, 4);
    ASSERT_TRUE(owner->set_lobby_data(lobby, "mode", "ctf"));
    ASSERT_EQ(f.join(*member.client, lobby), kLobbyEnterSuccess);
    for (LobbyUser* u : {&owner, &member}) {
        u->settle();
        LobbyFixture::watch(*u);
    }
    const std::string file = lobby_file(steam_test::kApp, lobby);
    const auto kept = f.root->read_file(file);
    ASSERT_TRUE(kept);

    auto cases = damaged_lobbies();
    cases.push_back({"the file of another lobby", [](HandLobby&) {}, "another lobby's id"});
    for (auto& c : cases) {
        HandLobby hand;
        c.damage(hand);
        const auto damaged = hand.bytes();
        ASSERT_TRUE(f.root->write_file(file, damaged));
        WarningCatcher warnings;
        f.clock += 1000; // a check is due, and the last warning's second has passed
        member.settle();
        EXPECT_TRUE(member.order.empty()) << c.name;
        EXPECT_EQ(member->member_count(lobby), 2) << c.name;
        EXPECT_EQ(member->lobby_data(lobby, "mode"), "ctf") << c.name;
        EXPECT_EQ(member->lobby(), lobby) << c.name;
        EXPECT_FALSE(owner->set_lobby_data(lobby, "mode", "dm")) << c.name;
        EXPECT_EQ(f.root->read_file(file), damaged) << c.name;
        ASSERT_FALSE(warnings.lines.empty()) << c.name;
        EXPECT_NE(warnings.lines[0].find("skips a damaged lobby: " + file + " ("), std::string::npos)
            << warnings.lines[0];
        EXPECT_NE(warnings.lines[0].find(c.reason), std::string::npos) << warnings.lines[0];
    }

    // Within a second only the first line goes out; the next tells how many were left out.
    WarningCatcher warnings;
    f.clock += 1000;
    member.settle();
    for (int i = 0; i < 3; ++i) {
        f.clock += 250;
        member.settle();
    }
    EXPECT_EQ(warnings.lines.size(), 1u);
    f.clock += 250;
    member.settle();
    ASSERT_EQ(warnings.lines.size(), 2u);
    EXPECT_NE(warnings.lines[1].find("(3 more left out)"), std::string::npos) << warnings.lines[1];

    // Mended, the lobby goes on as it was.
    ASSERT_TRUE(f.root->write_file(file, *kept));
    EXPECT_TRUE(owner->set_lobby_data(lobby, "mode", "dm"));
    auto updates = member.wait_for<LobbyDataUpdate_t>(1);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(member->lobby_data(lobby, "mode"), "dm");
}

TEST(SteamLobbyFile, MalformedHintsAreDroppedWithALineAndChangeNothing) {
    LobbyFixture f;
    LobbyUser owner = f.user(f.options(1));
    LobbyUser member = f.user(f.options(2));
    const uint64_t lobby = f.create(*owner.client, kLobbyPublic, 4);
    ASSERT_EQ(f.join(*member.client, lobby), kLobbyEnterSuccess);
    member.settle();
    LobbyFixture::watch(member);
    const uint64_t other_lobby = f.create(*owner.client, kLobbyPublic, 4);

    // A stranger's socket, registered as the process of user 7.
    SocketHandle s = socket_open(SocketKind::udp);
    ASSERT_NE(s, kInvalidSocket);
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(socket_bind(s, kLoopback, 0) && socket_local_address(s, address, port));
    auto life = f.root->register_process("999999", {user_id(7), 0, port, steam_test::kApp, 0});
    ASSERT_TRUE(life);

    auto hint = [&](uint64_t from, uint64_t named, uint32_t sequence, size_t size) {
        auto bytes = encode_message({MessageType::lobby_hint, 0, from, user_id(2), sequence}, &named, 8);
        bytes.resize(kMessageHeaderSize + size);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> datagram;
        const char* line;
    } cases[] = {
        {"7 bytes", hint(user_id(7), lobby, 0, 7), "malformed datagram of 34 bytes"},
        {"9 bytes", hint(user_id(7), lobby, 0, 9), "malformed datagram of 36 bytes"},
        {"a sequence", hint(user_id(7), lobby, 5, 8), "malformed datagram of 35 bytes"},
        {"a lobby not joined", hint(user_id(7), other_lobby, 0, 8), "a hint for a lobby it is not in"},
        {"another sender's id", hint(user_id(1), lobby, 0, 8), "whose sender is elsewhere"},
    };
    f.clock += 100; // no check is due
    for (auto& c : cases) {
        WarningCatcher warnings;
        const uint64_t dropped = member->dropped();
        f.clock += 1000; // each kind's second has passed
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(socket_send_to(s, c.datagram.data(), int(c.datagram.size()), kLoopback, member->port()),
                      int(c.datagram.size()));
        for (int i = 0; i < 200 && member->dropped() < dropped + 3; ++i) {
            member->run_callbacks();
            usleep(500);
        }
        EXPECT_EQ(member->dropped(), dropped + 3) << c.name;
        EXPECT_TRUE(member.order.empty()) << c.name;
        ASSERT_EQ(warnings.lines.size(), 1u) << c.name; // three drops, one line a second
        EXPECT_NE(warnings.lines[0].find(c.line), std::string::npos) << warnings.lines[0];
    }
    // A good hint from the stranger only makes the member look: nothing changed, nothing told.
    const auto good = hint(user_id(7), lobby, 0, 8);
    WarningCatcher warnings;
    ASSERT_EQ(socket_send_to(s, good.data(), int(good.size()), kLoopback, member->port()), int(good.size()));
    member.settle();
    EXPECT_TRUE(member.order.empty());
    EXPECT_TRUE(warnings.lines.empty());
    socket_close(s);
}

} // namespace
