#pragma once
// A lobby of the shared root: live/lobbies/<appid>/<id in hex>.lobby, one
// little-endian block read whole by one parser. It is rewritten whole under
// the root's lock by whichever member changes it, and goes with its last
// member.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::steam {

constexpr uint32_t kLobbyInstance = 0x40000;
constexpr uint32_t kAccountTypeChat = 8;
constexpr uint64_t lobby_id(uint32_t number) {
    return (uint64_t(1) << 56) | (uint64_t(kAccountTypeChat) << 52) | (uint64_t(kLobbyInstance) << 32) | number;
}
constexpr bool is_lobby_id(uint64_t id) { return (id >> 32) == (lobby_id(0) >> 32) && uint32_t(id) != 0; }

// Lobby types: 0 private, 1 friends only, 2 public, 3 invisible.
constexpr int kLobbyPrivate = 0;
constexpr int kLobbyFriendsOnly = 1;
constexpr int kLobbyPublic = 2;
constexpr int kLobbyInvisible = 3;

// What a lobby holds at most; a write past them is refused.
constexpr int kLobbyMaxMembers = 250;
constexpr size_t kLobbyKeyBytes = 255;
constexpr size_t kLobbyValueBytes = 4096;
constexpr size_t kLobbyMemberValueBytes = 256;
constexpr size_t kLobbyDataEntries = 64;
constexpr size_t kLobbyMemberDataEntries = 16;
constexpr size_t kLobbyChatBytes = 4096;
constexpr size_t kLobbyChatRing = 64;
constexpr size_t kLobbyInvited = 64;
constexpr size_t kLobbyDepartures = 32;
constexpr size_t kLobbyProcessName = 32;
// Files are read up to 1 MiB: a lobby that would not fit is refused whole.
constexpr size_t kLobbyFileBytes = 1 << 20;

using LobbyData = std::vector<std::pair<std::string, std::string>>; // in the order set

struct LobbyMember {
    uint64_t user = 0;
    // The lobby's write count when the member entered: a member who left and
    // came back between two reads is told apart by it.
    uint32_t since = 0;
    std::string process; // its record's name in live/procs: whose life lock tells it lives
    LobbyData data;
    bool operator==(const LobbyMember&) const = default;
};

struct LobbyChat {
    uint32_t id = 0; // counts up from 1 in each lobby
    uint64_t sender = 0;
    uint8_t entry_type = 1;
    std::vector<uint8_t> bytes;
    bool operator==(const LobbyChat&) const = default;
};

// Who left lately and how (2 left, 4 disconnected): members that compare
// the lobby with what they saw tell the two apart by it.
struct LobbyDeparture {
    uint64_t user = 0;
    uint8_t change = 0;
    bool operator==(const LobbyDeparture&) const = default;
};

struct LobbyRecord {
    uint64_t id = 0;
    uint64_t owner = 0;
    uint8_t type = kLobbyPublic;
    uint16_t member_limit = 0;
    bool joinable = true;
    uint32_t version = 0; // counts every write
    uint32_t server_address = 0;
    uint16_t server_port = 0;
    uint64_t server_id = 0;
    uint32_t next_chat = 1;
    std::vector<LobbyMember> members; // in joining order; the owner is one
    LobbyData data;
    std::vector<LobbyChat> chat;      // the last kLobbyChatRing, oldest first
    std::vector<uint64_t> invited;    // the last kLobbyInvited
    std::vector<LobbyDeparture> departures; // the last kLobbyDepartures
    bool operator==(const LobbyRecord&) const = default;

    LobbyMember* member(uint64_t user);
    const LobbyMember* member(uint64_t user) const;
    const std::string* value(const std::string& key) const;
};

// Sets or, for an empty value, removes key in data; false past the bounds.
bool set_lobby_value(LobbyData& data, const std::string& key, const std::string& value, size_t entries,
                     size_t value_bytes);

std::vector<uint8_t> encode_lobby(const LobbyRecord& lobby);
// The lobby when the bytes are one whole record within every bound; else
// nothing, with the reason.
std::optional<LobbyRecord> parse_lobby(const uint8_t* data, size_t size, std::string& reason);

// The lobby's file, relative to the root.
std::string lobby_folder(uint32_t app_id);
std::string lobby_file(uint32_t app_id, uint64_t lobby);

} // namespace platform::steam
