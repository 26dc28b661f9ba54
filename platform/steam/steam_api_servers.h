#pragma once
// Game servers: hosting (ISteamGameServer's reporting side and the master-
// server updater) and asking servers (ISteamMatchmakingServers with its four
// response interfaces). Responses come only inside SteamAPI_RunCallbacks.
#include <cstdint>

// 0: no list request.
using HServerListRequest = uint32_t;
// -1: no query.
using HServerQuery = int32_t;
constexpr HServerQuery kHServerQueryInvalid = -1;

struct servernetadr_t {
    uint16_t connection_port = 0;
    uint16_t query_port = 0;
    uint32_t ip = 0; // host order
};

// What a server tells of itself.
struct gameserveritem_t {
    servernetadr_t address;
    int ping = 0; // the measured round trip, ms
    bool had_successful_response = false;
    bool do_not_refresh = false;
    char game_dir[32] = {};
    char map[32] = {};
    char description[64] = {};
    uint32_t app_id = 0;
    int players = 0;
    int max_players = 0;
    int bot_players = 0;
    bool password = false;
    bool secure = false;
    uint32_t time_last_played = 0;
    int server_version = 0;
    char server_name[64] = {};
    char tags[128] = {};
    uint64_t steam_id = 0;
};

struct MatchMakingKeyValuePair_t {
    char key[256] = {};
    char value[256] = {};
};

// Answers of a list request: ping each listed server, then the end. Codes of
// RefreshComplete: 0 some answered, 1 none answered, 2 none listed.
class ISteamMatchmakingServerListResponse {
public:
    virtual void ServerResponded(HServerListRequest request, int server) = 0;
    virtual void ServerFailedToRespond(HServerListRequest request, int server) = 0;
    virtual void RefreshComplete(HServerListRequest request, int response) = 0;

protected:
    ~ISteamMatchmakingServerListResponse() = default;
};

constexpr int kServerResponded = 0;
constexpr int kServerFailedToRespond = 1;
constexpr int kNoServersListedOnMasterServer = 2;

class ISteamMatchmakingPingResponse {
public:
    virtual void ServerResponded(gameserveritem_t& server) = 0;
    virtual void ServerFailedToRespond() = 0;

protected:
    ~ISteamMatchmakingPingResponse() = default;
};

class ISteamMatchmakingPlayersResponse {
public:
    virtual void AddPlayerToList(const char* name, int score, float time_played) = 0;
    virtual void PlayersFailedToRespond() = 0;
    virtual void PlayersRefreshComplete() = 0;

protected:
    ~ISteamMatchmakingPlayersResponse() = default;
};

class ISteamMatchmakingRulesResponse {
public:
    virtual void RulesResponded(const char* rule, const char* value) = 0;
    virtual void RulesFailedToRespond() = 0;
    virtual void RulesRefreshComplete() = 0;

protected:
    ~ISteamMatchmakingRulesResponse() = default;
};

// Server queries time out: a ping after 1 s, rules and players after 2 s.
class ISteamMatchmakingServers {
public:
    virtual ~ISteamMatchmakingServers() = default;
    // The live servers of the app on this machine.
    virtual HServerListRequest RequestLANServerList(uint32_t app_id, ISteamMatchmakingServerListResponse* response) = 0;
    // The announced servers of the app; the filter "gamedir" keeps those of
    // that game directory.
    virtual HServerListRequest RequestInternetServerList(uint32_t app_id, MatchMakingKeyValuePair_t** filters,
                                                         uint32_t filter_count,
                                                         ISteamMatchmakingServerListResponse* response) = 0;
    // Null for a request released or an index out of range.
    virtual gameserveritem_t* GetServerDetails(HServerListRequest request, int server) = 0;
    // Its servers are asked no more; nothing more is answered.
    virtual void CancelQuery(HServerListRequest request) = 0;
    virtual void ReleaseRequest(HServerListRequest request) = 0;
    virtual HServerQuery PingServer(uint32_t ip, uint16_t port, ISteamMatchmakingPingResponse* response) = 0;
    virtual HServerQuery PlayerDetails(uint32_t ip, uint16_t port, ISteamMatchmakingPlayersResponse* response) = 0;
    virtual HServerQuery ServerRules(uint32_t ip, uint16_t port, ISteamMatchmakingRulesResponse* response) = 0;
    // A late answer of a cancelled query is ignored.
    virtual void CancelServerQuery(HServerQuery query) = 0;
};

class ISteamMasterServerUpdater {
public:
    virtual ~ISteamMasterServerUpdater() = default;
    // On: the server is announced (Internet lists show it).
    virtual void SetActive(bool active) = 0;
    virtual void SetBasicServerData(uint16_t protocol_version, bool dedicated, const char* region,
                                    const char* product, uint16_t max_reported_clients, bool password,
                                    const char* description) = 0;
    // Key/values are the server's rules.
    virtual void ClearAllKeyValues() = 0;
    virtual void SetKeyValue(const char* key, const char* value) = 0;
    virtual int GetNumMasterServers() = 0;
    // The address text of master server i into buffer (cut, zero-ended): its length.
    virtual int GetMasterServerAddress(int server, char* buffer, int capacity) = 0;
};

struct SteamServersConnected_t {
    static constexpr int k_iCallback = 101;
};

struct SteamServersDisconnected_t {
    static constexpr int k_iCallback = 103;
    int32_t result = 0;
};

struct GSPolicyResponse_t {
    static constexpr int k_iCallback = 115;
    uint8_t secure = 0;
};

// The server mode that asks for a secure server.
constexpr int kServerModeAuthenticationAndSecure = 3;
