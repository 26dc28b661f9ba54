#include "platform/steam/steam_lobby.h"

#include <algorithm>
#include <cstdio>

#include "platform/steam/steam_bytes.h"

namespace platform::steam {

namespace {

constexpr uint32_t kSteamLobbyMagic = 0x594C564B; // "KVLY"
constexpr uint8_t kSteamLobbyVersion = 1;

void put_lobby_text8(ByteWriter& out, const std::string& text) {
    out.u8(uint8_t(text.size()));
    out.raw(text.data(), text.size());
}

void put_lobby_text16(ByteWriter& out, const std::string& text) {
    out.u16(uint16_t(text.size()));
    out.raw(text.data(), text.size());
}

void put_lobby_data(ByteWriter& out, const LobbyData& data) {
    out.u8(uint8_t(data.size()));
    for (auto& [key, value] : data) {
        put_lobby_text8(out, key);
        put_lobby_text16(out, value);
    }
}

// Reads the block field by field; the first fault names itself and stops.
class LobbyReader {
public:
    LobbyReader(const uint8_t* data, size_t size) : in(data, size) {}
    ByteReader in;
    std::string reason;

    bool fail(const std::string& why) {
        if (reason.empty())
            reason = why;
        return false;
    }
    bool text(size_t length, size_t most, std::string& out, const char* what) {
        if (length == 0 || length > most)
            return fail(std::string(what) + " of " + std::to_string(length) + " bytes");
        const uint8_t* at = in.take(length);
        if (!at)
            return fail("cut");
        out.assign(reinterpret_cast<const char*>(at), length);
        return true;
    }
    bool data(LobbyData& out, size_t entries, size_t value_bytes) {
        const size_t count = in.u8();
        if (count > entries)
            return fail(std::to_string(count) + " data entries");
        for (size_t i = 0; i < count; ++i) {
            std::string key, value;
            if (!text(in.u8(), kLobbyKeyBytes, key, "a key") || !text(in.u16(), value_bytes, value, "a value"))
                return false;
            for (auto& kept : out)
                if (kept.first == key)
                    return fail("key " + key + " twice");
            out.emplace_back(std::move(key), std::move(value));
        }
        return !in.failed() || fail("cut");
    }
};

bool is_process_name(const std::string& name) {
    return !name.empty() && name.size() <= kLobbyProcessName && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

} // namespace

LobbyMember* LobbyRecord::member(uint64_t user) {
    for (auto& m : members)
        if (m.user == user)
            return &m;
    return nullptr;
}

const LobbyMember* LobbyRecord::member(uint64_t user) const { return const_cast<LobbyRecord*>(this)->member(user); }

const std::string* LobbyRecord::value(const std::string& key) const {
    for (auto& [k, v] : data)
        if (k == key)
            return &v;
    return nullptr;
}

bool set_lobby_value(LobbyData& data, const std::string& key, const std::string& value, size_t entries,
                     size_t value_bytes) {
    if (key.empty() || key.size() > kLobbyKeyBytes || value.size() > value_bytes)
        return false;
    auto it = std::find_if(data.begin(), data.end(), [&](auto& entry) { return entry.first == key; });
    if (value.empty()) {
        if (it != data.end())
            data.erase(it);
        return true;
    }
    if (it != data.end()) {
        it->second = value;
        return true;
    }
    if (data.size() >= entries)
        return false;
    data.emplace_back(key, value);
    return true;
}

std::vector<uint8_t> encode_lobby(const LobbyRecord& lobby) {
    ByteWriter out;
    out.u32(kSteamLobbyMagic);
    out.u8(kSteamLobbyVersion);
    out.u64(lobby.id);
    out.u64(lobby.owner);
    out.u8(lobby.type);
    out.u16(lobby.member_limit);
    out.u8(lobby.joinable ? 1 : 0);
    out.u32(lobby.version);
    out.u32(lobby.server_address);
    out.u16(lobby.server_port);
    out.u64(lobby.server_id);
    out.u32(lobby.next_chat);
    out.u16(uint16_t(lobby.members.size()));
    for (auto& m : lobby.members) {
        out.u64(m.user);
        out.u32(m.since);
        put_lobby_text8(out, m.process);
        put_lobby_data(out, m.data);
    }
    put_lobby_data(out, lobby.data);
    out.u8(uint8_t(lobby.chat.size()));
    for (auto& c : lobby.chat) {
        out.u32(c.id);
        out.u64(c.sender);
        out.u8(c.entry_type);
        out.u16(uint16_t(c.bytes.size()));
        out.raw(c.bytes.data(), c.bytes.size());
    }
    out.u8(uint8_t(lobby.invited.size()));
    for (uint64_t user : lobby.invited)
        out.u64(user);
    out.u8(uint8_t(lobby.departures.size()));
    for (auto& d : lobby.departures) {
        out.u64(d.user);
        out.u8(d.change);
    }
    return out.bytes;
}

std::optional<LobbyRecord> parse_lobby(const uint8_t* bytes, size_t size, std::string& reason) {
    if (!bytes || size > kLobbyFileBytes) {
        reason = "over 1 MiB";
        return std::nullopt;
    }
    LobbyReader r(bytes, size);
    ByteReader& in = r.in;
    LobbyRecord lobby;
    auto refused = [&](const std::string& why) {
        reason = r.reason.empty() ? why : r.reason;
        return std::nullopt;
    };
    if (in.u32() != kSteamLobbyMagic || in.u8() != kSteamLobbyVersion)
        return refused("not a lobby of version 1");
    lobby.id = in.u64();
    lobby.owner = in.u64();
    lobby.type = in.u8();
    lobby.member_limit = in.u16();
    const uint8_t joinable = in.u8();
    lobby.version = in.u32();
    lobby.server_address = in.u32();
    lobby.server_port = in.u16();
    lobby.server_id = in.u64();
    lobby.next_chat = in.u32();
    const size_t members = in.u16();
    if (in.failed())
        return refused("cut");
    if (!is_lobby_id(lobby.id))
        return refused("no lobby id");
    if (lobby.type > kLobbyInvisible || joinable > 1)
        return refused("a type or joinable flag out of range");
    lobby.joinable = joinable == 1;
    if (lobby.member_limit < 1 || lobby.member_limit > kLobbyMaxMembers)
        return refused("a member limit of " + std::to_string(lobby.member_limit));
    if (members < 1 || members > kLobbyMaxMembers)
        return refused(std::to_string(members) + " members");
    for (size_t i = 0; i < members; ++i) {
        LobbyMember m;
        m.user = in.u64();
        m.since = in.u32();
        if (!r.text(in.u8(), kLobbyProcessName, m.process, "a process name") ||
            !r.data(m.data, kLobbyMemberDataEntries, kLobbyMemberValueBytes))
            return refused("cut");
        if (!is_process_name(m.process))
            return refused("a process name that is no record's");
        if (m.user == 0 || lobby.member(m.user))
            return refused("a member twice or of id 0");
        lobby.members.push_back(std::move(m));
    }
    if (!lobby.member(lobby.owner))
        return refused("an owner who is no member");
    if (!r.data(lobby.data, kLobbyDataEntries, kLobbyValueBytes))
        return refused("cut");
    const size_t chats = in.u8();
    if (chats > kLobbyChatRing)
        return refused(std::to_string(chats) + " chat messages");
    for (size_t i = 0; i < chats; ++i) {
        LobbyChat c;
        c.id = in.u32();
        c.sender = in.u64();
        c.entry_type = in.u8();
        const size_t length = in.u16();
        if (length > kLobbyChatBytes)
            return refused("a chat message of " + std::to_string(length) + " bytes");
        const uint8_t* at = in.take(length);
        if (!at)
            return refused("cut");
        c.bytes.assign(at, at + length);
        if (c.id == 0 || c.id >= lobby.next_chat || (!lobby.chat.empty() && c.id <= lobby.chat.back().id))
            return refused("chat ids out of order");
        lobby.chat.push_back(std::move(c));
    }
    const size_t invited = in.u8();
    if (invited > kLobbyInvited)
        return refused(std::to_string(invited) + " invitations");
    for (size_t i = 0; i < invited; ++i)
        lobby.invited.push_back(in.u64());
    const size_t departures = in.u8();
    if (departures > kLobbyDepartures)
        return refused(std::to_string(departures) + " departures");
    for (size_t i = 0; i < departures; ++i) {
        LobbyDeparture d;
        d.user = in.u64();
        d.change = in.u8();
        if (in.failed())
            return refused("cut");
        if (d.change != 2 && d.change != 4)
            return refused("a departure of kind " + std::to_string(d.change));
        lobby.departures.push_back(d);
    }
    if (in.failed())
        return refused("cut");
    if (in.left() != 0)
        return refused(std::to_string(in.left()) + " bytes past the end");
    return lobby;
}

std::string lobby_folder(uint32_t app_id) { return "live/lobbies/" + std::to_string(app_id); }

std::string lobby_file(uint32_t app_id, uint64_t lobby) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(lobby));
    return lobby_folder(app_id) + "/" + hex + ".lobby";
}

} // namespace platform::steam
