#pragma once
// Game servers and their askers on a temporary root: hosts in this process
// or in forked peers, a querier whose answers are collected, and a catcher
// of warnings that the responder thread may write to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_game_server.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_server_queries.h"
#include "platform/steam/steam_server_record.h"
#include "steam_app_fixture.h"

namespace steam_test {

// Warnings from any thread.
class SharedWarnings {
public:
    SharedWarnings() {
        _before = platform::steam::set_warning_sink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(_lock);
            _lines.push_back(line);
        });
    }
    ~SharedWarnings() { platform::steam::set_warning_sink(_before); }
    std::vector<std::string> with(const std::string& part) {
        std::lock_guard<std::mutex> hold(_lock);
        std::vector<std::string> found;
        for (auto& line : _lines)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    std::mutex _lock;
    std::vector<std::string> _lines;
    platform::steam::WarningSink _before;
};

struct HostSetup {
    std::string game_dir = "fx";
    int mode = 2;
    bool announced = true;
    std::map<std::string, std::string> rules;
    std::vector<platform::steam::ServerPlayer> players;
    std::string server_name = "host", map = "harbour";
    int max_players = 8;
};

// Logs a game server on for the client and hosts it as told.
inline std::unique_ptr<platform::steam::GameServerHost> host_server(platform::steam::Client& client,
                                                                    const HostSetup& setup) {
    if (!client.log_on_game_server())
        return nullptr;
    platform::steam::GameServerParams params;
    params.game_port = 27015;
    params.mode = setup.mode;
    params.game_dir = setup.game_dir;
    params.version = "1.0.0.0";
    std::string refusal;
    auto host = platform::steam::GameServerHost::start(client, params, refusal);
    if (!host)
        return nullptr;
    host->log_on();
    host->set_basic_data(true, "255", "product", uint16_t(setup.max_players), false, "a test server");
    for (auto& [key, value] : setup.rules)
        host->set_rule(key, value);
    for (auto& p : setup.players)
        host->update_user(p.id, p.name, p.score);
    host->update_status(0, setup.max_players, 0, setup.server_name, setup.map);
    host->set_announced(setup.announced);
    return host;
}

// A game server in a child process of its own; its host lives until the
// child is killed.
inline std::unique_ptr<ForkedPeer> forked_host(const platform::steam::ClientOptions& options, HostSetup setup) {
    return std::make_unique<ForkedPeer>(options, [setup](platform::steam::Client& client) {
        if (!host_server(client, setup).release())
            _exit(3);
    });
}

// What a response object was told, in order.
struct Heard : ISteamMatchmakingPingResponse,
               ISteamMatchmakingRulesResponse,
               ISteamMatchmakingPlayersResponse,
               ISteamMatchmakingServerListResponse {
    std::vector<std::string> events;
    gameserveritem_t item;
    std::vector<std::pair<std::string, std::string>> rules;
    std::vector<std::pair<std::string, int>> players;

    void ServerResponded(gameserveritem_t& server) override {
        item = server;
        events.push_back("ping");
    }
    void ServerFailedToRespond() override { events.push_back("ping failed"); }
    void RulesResponded(const char* rule, const char* value) override { rules.emplace_back(rule, value); }
    void RulesFailedToRespond() override { events.push_back("rules failed"); }
    void RulesRefreshComplete() override { events.push_back("rules"); }
    void AddPlayerToList(const char* name, int score, float) override { players.emplace_back(name, score); }
    void PlayersFailedToRespond() override { events.push_back("players failed"); }
    void PlayersRefreshComplete() override { events.push_back("players"); }
    void ServerResponded(HServerListRequest, int server) override {
        events.push_back("responded " + std::to_string(server));
    }
    void ServerFailedToRespond(HServerListRequest, int server) override {
        events.push_back("failed " + std::to_string(server));
    }
    void RefreshComplete(HServerListRequest, int response) override {
        events.push_back("complete " + std::to_string(response));
    }
    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

// Pumps the querier until heard has the event; bounded.
inline bool pump_until(platform::steam::ServerQueries& queries, const Heard& heard, const std::string& event) {
    for (int i = 0; i < 5000 && !heard.has(event); ++i) {
        queries.pump();
        if (!heard.has(event))
            usleep(1000);
    }
    return heard.has(event);
}

// The records of the app's servers in the root, by server id.
inline std::map<uint64_t, platform::steam::ServerRecord> server_records(const std::string& root, uint32_t app) {
    std::string refusal;
    auto opened = platform::steam::Root::open(root, refusal);
    std::map<uint64_t, platform::steam::ServerRecord> records;
    if (!opened)
        return records;
    for (auto& [name, bytes] : opened->read_folder(platform::steam::server_record_folder(app), ".server")) {
        std::string reason;
        if (auto r = platform::steam::parse_server_record(bytes.data(), bytes.size(), reason))
            records[r->server_id] = *r;
    }
    return records;
}

} // namespace steam_test
