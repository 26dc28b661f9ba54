// The matchmaking interface of the process's participant: its lobbies.
// It exists only while SteamAPI_Init holds.
#include <algorithm>
#include <cstring>

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"

namespace {

using platform::steam::Client;

Client* steam_lobby_client() {
    return platform::steam::is_initialized() ? platform::steam::process_client() : nullptr;
}

std::string steam_lobby_text(const char* text) { return text ? text : ""; }

// Copies text into a buffer of capacity bytes, cut to fit and ended by a zero byte.
void steam_lobby_copy(const std::string& text, char* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return;
    const size_t n = std::min(text.size(), size_t(capacity) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

class ProcessMatchmaking final : public ISteamMatchmaking {
public:
    SteamAPICall_t CreateLobby(int type, int max_members) override {
        return client() ? client()->create_lobby(type, max_members) : 0;
    }
    SteamAPICall_t JoinLobby(uint64_t lobby) override { return client() ? client()->join_lobby(lobby) : 0; }
    void LeaveLobby(uint64_t lobby) override {
        if (client())
            client()->leave_lobby(lobby);
    }
    bool InviteUserToLobby(uint64_t lobby, uint64_t invitee) override {
        return client() && client()->invite_to_lobby(lobby, invitee);
    }
    int GetNumLobbyMembers(uint64_t lobby) override { return client() ? client()->member_count(lobby) : 0; }
    uint64_t GetLobbyMemberByIndex(uint64_t lobby, int index) override {
        return client() ? client()->member_by_index(lobby, index) : 0;
    }
    const char* GetLobbyData(uint64_t lobby, const char* key) override {
        _data = client() && key ? client()->lobby_data(lobby, key) : "";
        return _data.c_str();
    }
    bool SetLobbyData(uint64_t lobby, const char* key, const char* value) override {
        return client() && key && client()->set_lobby_data(lobby, key, steam_lobby_text(value));
    }
    int GetLobbyDataCount(uint64_t lobby) override { return client() ? client()->lobby_data_count(lobby) : 0; }
    bool GetLobbyDataByIndex(uint64_t lobby, int index, char* key, int key_capacity, char* value,
                             int value_capacity) override {
        std::string k, v;
        if (!client() || !client()->lobby_data_by_index(lobby, index, k, v))
            return false;
        steam_lobby_copy(k, key, key_capacity);
        steam_lobby_copy(v, value, value_capacity);
        return true;
    }
    bool DeleteLobbyData(uint64_t lobby, const char* key) override {
        return client() && key && client()->delete_lobby_data(lobby, key);
    }
    const char* GetLobbyMemberData(uint64_t lobby, uint64_t user, const char* key) override {
        _member_data = client() && key ? client()->member_data(lobby, user, key) : "";
        return _member_data.c_str();
    }
    void SetLobbyMemberData(uint64_t lobby, const char* key, const char* value) override {
        if (client() && key)
            client()->set_member_data(lobby, key, steam_lobby_text(value));
    }
    bool SendLobbyChatMsg(uint64_t lobby, const void* data, int size) override {
        return client() && client()->send_lobby_chat(lobby, data, size);
    }
    int GetLobbyChatEntry(uint64_t lobby, int chat_id, uint64_t* user, void* data, int capacity,
                          int* entry_type) override {
        uint64_t sender = 0;
        int type = 0;
        const int n = client() ? client()->lobby_chat_entry(lobby, chat_id, sender, data, capacity, type) : 0;
        if (n > 0) {
            if (user)
                *user = sender;
            if (entry_type)
                *entry_type = type;
        }
        return n;
    }
    bool RequestLobbyData(uint64_t lobby) override { return client() && client()->request_lobby_data(lobby); }
    void SetLobbyGameServer(uint64_t lobby, uint32_t ip, uint16_t port, uint64_t server) override {
        if (client())
            client()->set_lobby_game_server(lobby, ip, port, server);
    }
    bool GetLobbyGameServer(uint64_t lobby, uint32_t* ip, uint16_t* port, uint64_t* server) override {
        uint32_t address = 0;
        uint16_t p = 0;
        uint64_t id = 0;
        if (!client() || !client()->lobby_game_server(lobby, address, p, id))
            return false;
        if (ip)
            *ip = address;
        if (port)
            *port = p;
        if (server)
            *server = id;
        return true;
    }
    bool SetLobbyMemberLimit(uint64_t lobby, int limit) override {
        return client() && client()->set_member_limit(lobby, limit);
    }
    int GetLobbyMemberLimit(uint64_t lobby) override { return client() ? client()->member_limit(lobby) : 0; }
    bool SetLobbyType(uint64_t lobby, int type) override { return client() && client()->set_lobby_type(lobby, type); }
    bool SetLobbyJoinable(uint64_t lobby, bool joinable) override {
        return client() && client()->set_joinable(lobby, joinable);
    }
    uint64_t GetLobbyOwner(uint64_t lobby) override { return client() ? client()->lobby_owner(lobby) : 0; }
    void AddRequestLobbyListStringFilter(const char* key, const char* value, int comparison) override {
        if (client() && key)
            client()->add_lobby_text_filter(key, steam_lobby_text(value), comparison);
    }
    void AddRequestLobbyListNumericalFilter(const char* key, int value, int comparison) override {
        if (client() && key)
            client()->add_lobby_number_filter(key, value, comparison);
    }
    void AddRequestLobbyListFilterSlotsAvailable(int slots) override {
        if (client())
            client()->add_lobby_slots_filter(slots);
    }
    void AddRequestLobbyListDistanceFilter(int distance) override {
        if (client())
            client()->add_lobby_distance_filter(distance);
    }
    void AddRequestLobbyListResultCountFilter(int count) override {
        if (client())
            client()->add_lobby_result_count(count);
    }
    SteamAPICall_t RequestLobbyList() override { return client() ? client()->request_lobby_list() : 0; }
    uint64_t GetLobbyByIndex(int index) override { return client() ? client()->listed_lobby(index) : 0; }

private:
    static Client* client() { return steam_lobby_client(); }
    std::string _data, _member_data;
};

ProcessMatchmaking steam_matchmaking;

} // namespace

ISteamMatchmaking* SteamMatchmaking() { return steam_lobby_client() ? &steam_matchmaking : nullptr; }
