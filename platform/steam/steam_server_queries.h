#pragma once
// Asking game servers: pings, rules and players over the query protocol
// (steam_query.h), and lists made from the servers' records in the root,
// each listed server pinged. Answers and time-outs reach their response
// objects only inside pump, which SteamAPI_RunCallbacks calls.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/repeat_limiter.h"
#include "platform/network/socket.h"
#include "platform/steam/steam_api_servers.h"
#include "platform/steam/steam_query.h"

namespace platform::steam {

class Root;

struct ServerQueryOptions {
    std::function<int64_t()> now_ms; // empty: the steady clock
    int ping_timeout_ms = 1000;
    int data_timeout_ms = 2000; // rules and players
};

class ServerQueries final : public ISteamMatchmakingServers {
public:
    // Null with the reason when no socket can be had.
    static std::unique_ptr<ServerQueries> start(const Root& root, ServerQueryOptions options, std::string& refusal);
    ~ServerQueries() override;

    // Reads the answers that came, runs the time-outs and ends the lists
    // whose servers all answered or failed.
    void pump();

    HServerListRequest RequestLANServerList(uint32_t app_id, ISteamMatchmakingServerListResponse* response) override;
    HServerListRequest RequestInternetServerList(uint32_t app_id, MatchMakingKeyValuePair_t** filters,
                                                 uint32_t filter_count,
                                                 ISteamMatchmakingServerListResponse* response) override;
    gameserveritem_t* GetServerDetails(HServerListRequest request, int server) override;
    void CancelQuery(HServerListRequest request) override;
    void ReleaseRequest(HServerListRequest request) override;
    HServerQuery PingServer(uint32_t ip, uint16_t port, ISteamMatchmakingPingResponse* response) override;
    HServerQuery PlayerDetails(uint32_t ip, uint16_t port, ISteamMatchmakingPlayersResponse* response) override;
    HServerQuery ServerRules(uint32_t ip, uint16_t port, ISteamMatchmakingRulesResponse* response) override;
    void CancelServerQuery(HServerQuery query) override;

    size_t running_queries() const { return _queries.size(); }
    // Test seam: the clock of the time-outs (empty: the steady clock).
    void set_clock(std::function<int64_t()> now_ms) { _options.now_ms = std::move(now_ms); }

private:
    struct Query {
        QueryKind kind = QueryKind::details;
        uint32_t ip = 0;
        uint16_t port = 0;
        uint32_t request_id = 0;
        int64_t sent = 0, deadline = 0;
        ISteamMatchmakingPingResponse* ping = nullptr;
        ISteamMatchmakingRulesResponse* rules = nullptr;
        ISteamMatchmakingPlayersResponse* players = nullptr;
        HServerListRequest list = 0; // a list's ping
        int index = 0;
        std::vector<std::optional<std::vector<std::string>>> pages;
    };
    struct List {
        ISteamMatchmakingServerListResponse* response = nullptr;
        std::vector<gameserveritem_t> servers;
        size_t outstanding = 0;
        size_t answered = 0;
        bool cancelled = false;
        bool completed = false;
    };

    ServerQueries(const Root& root, ServerQueryOptions options) : _root(root), _options(std::move(options)) {}
    int64_t now() const;
    HServerQuery send_query(QueryKind kind, uint32_t ip, uint16_t port, int timeout_ms);
    HServerListRequest request_list(uint32_t app_id, bool announced_only, const std::string* game_dir,
                                    ISteamMatchmakingServerListResponse* response);
    void receive(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);
    // Calls the query's response; the query is already out of the table.
    void finish(Query query, const std::vector<std::string>* fields);
    void finish_list_ping(const Query& query, const std::vector<std::string>* fields);
    void complete_lists();
    void drop_answer(uint32_t ip, uint16_t port, const std::string& reason);

    const Root& _root;
    ServerQueryOptions _options;
    SocketHandle _socket = kInvalidSocket;
    std::map<HServerQuery, Query> _queries;
    std::map<HServerListRequest, std::unique_ptr<List>> _lists;
    HServerQuery _next_query = 1;
    HServerListRequest _next_list = 1;
    uint32_t _next_request_id = 1;
    platform::RepeatLimiter _bad_lines;
};

// The details answer's fields into a server item; false for fields that are
// not a details answer.
bool server_item_from_details(const std::vector<std::string>& fields, gameserveritem_t& item);

} // namespace platform::steam
