#include "platform/steam/steam_api.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_game_server.h"
#include "platform/steam/steam_server_queries.h"
#include "platform/steam/steam_log.h"

namespace {

using platform::steam::Client;

std::atomic<uint32_t> dumps_written{0};
std::mutex comment_lock;
std::string comment_text;

// The process's participant; the layer's calls come from the main thread.
std::unique_ptr<Client> steam_process_client;
// The hosted game server and the user's server queries; both end before the client.
std::unique_ptr<platform::steam::GameServerHost> steam_game_host;
std::unique_ptr<platform::steam::ServerQueries> steam_server_queries;
bool steam_user_started = false;
std::function<int64_t()> steam_ticket_clock;
std::function<int64_t()> steam_query_clock;
std::string steam_refusal;

class ProcessNetworking final : public ISteamNetworking {
public:
    bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int send_type) override {
        return steam_process_client && steam_process_client->send(remote, data, size, send_type);
    }
    bool IsP2PPacketAvailable(uint32_t* size) override {
        uint32_t n = 0;
        if (!steam_process_client || !steam_process_client->available(n))
            return false;
        if (size)
            *size = n;
        return true;
    }
    bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* remote) override {
        uint32_t n = 0;
        uint64_t from = 0;
        if (!steam_process_client || !steam_process_client->read(buffer, capacity, n, from))
            return false;
        if (size)
            *size = n;
        if (remote)
            *remote = from;
        return true;
    }
    bool AcceptP2PSessionWithUser(uint64_t remote) override {
        return steam_process_client && steam_process_client->accept(remote);
    }
    bool CloseP2PSessionWithUser(uint64_t remote) override {
        return steam_process_client && steam_process_client->close(remote);
    }
    bool GetP2PSessionState(uint64_t remote, P2PSessionState_t* state) override {
        P2PSessionState_t s;
        if (!steam_process_client || !steam_process_client->session_state(remote, s))
            return false;
        if (state)
            *state = s;
        return true;
    }
};

class ProcessUser final : public ISteamUser {
public:
    uint64_t GetSteamID() override { return steam_process_client ? steam_process_client->user_id() : 0; }
    int InitiateGameConnection(void* blob, int capacity, uint64_t game_server, uint32_t ip, uint16_t port,
                               bool) override {
        return steam_process_client ? steam_process_client->make_ticket(blob, capacity, game_server, ip, port) : 0;
    }
    // Tickets end with their life; nothing is held for the connection.
    void TerminateGameConnection(uint32_t, uint16_t) override {}
};

class ProcessGameServer final : public ISteamGameServer {
public:
    uint64_t GetSteamID() override { return steam_process_client ? steam_process_client->game_server_id() : 0; }
    bool SendUserConnectAndAuthenticate(uint32_t ip, const void* ticket, uint32_t size, uint64_t* user) override {
        uint64_t id = 0;
        if (!steam_process_client || !steam_process_client->authenticate(ip, ticket, size, id))
            return false;
        if (user)
            *user = id;
        return true;
    }
    void SendUserDisconnect(uint64_t user) override {
        if (steam_process_client)
            steam_process_client->disconnect_user(user);
    }
    void LogOn() override {
        if (steam_game_host)
            steam_game_host->log_on();
    }
    void LogOff() override {
        if (steam_game_host)
            steam_game_host->log_off();
    }
    bool BUpdateUserDetails(uint64_t user, const char* name, uint32_t score) override {
        return steam_game_host && steam_game_host->update_user(user, name ? name : "", score);
    }
    void UpdateServerStatus(int players, int max_players, int bots, const char* server_name, const char*,
                            const char* map) override {
        if (steam_game_host)
            steam_game_host->update_status(players, max_players, bots, server_name ? server_name : "",
                                           map ? map : "");
    }
    uint32_t GetPublicIP() override { return 0x7F000001; }
};

// One master server: the root, named by its path.
class ProcessMasterServerUpdater final : public ISteamMasterServerUpdater {
public:
    void SetActive(bool active) override {
        if (steam_game_host)
            steam_game_host->set_announced(active);
    }
    void SetBasicServerData(uint16_t, bool dedicated, const char* region, const char* product,
                            uint16_t max_reported_clients, bool password, const char* description) override {
        if (steam_game_host)
            steam_game_host->set_basic_data(dedicated, region ? region : "", product ? product : "",
                                            max_reported_clients, password, description ? description : "");
    }
    void ClearAllKeyValues() override {
        if (steam_game_host)
            steam_game_host->clear_rules();
    }
    void SetKeyValue(const char* key, const char* value) override {
        if (steam_game_host && key)
            steam_game_host->set_rule(key, value ? value : "");
    }
    int GetNumMasterServers() override { return steam_game_host ? 1 : 0; }
    int GetMasterServerAddress(int server, char* buffer, int capacity) override {
        if (!steam_game_host || !steam_process_client || server != 0 || !buffer || capacity <= 0)
            return 0;
        const std::string& path = steam_process_client->root().path();
        const size_t n = std::min(path.size(), size_t(capacity - 1));
        path.copy(buffer, n);
        buffer[n] = 0;
        return int(n);
    }
};

ProcessNetworking steam_networking;
ProcessUser steam_user;
ProcessGameServer steam_game_server;
ProcessMasterServerUpdater steam_master_server_updater;

uint32_t steam_app_id = 0;
bool steam_app_id_read = false;

bool start_steam_client(uint32_t user) {
    if (!steam_app_id_read) {
        steam_app_id_read = true;
        steam_app_id = platform::steam::read_app_id_file("steam_appid.txt");
    }
    platform::steam::ClientOptions options;
    options.root = platform::steam::root_from_environment();
    options.user = user;
    options.app_id = steam_app_id;
    options.wall_seconds = steam_ticket_clock;
    steam_process_client = Client::start(options, steam_refusal);
    if (!steam_process_client)
        platform::steam::warn("SteamAPI_Init: " + steam_refusal);
    return steam_process_client != nullptr;
}

} // namespace

bool SteamAPI_Init() {
    if (steam_user_started)
        return true;
    const char* user_text = std::getenv("KVL_STEAM_USER");
    char* end = nullptr;
    const unsigned long account = user_text ? std::strtoul(user_text, &end, 10) : 0;
    if (!user_text || !*user_text || *end || account == 0 || account > 0xFFFFFFFFul) {
        steam_refusal = "KVL_STEAM_USER names no account";
        return false;
    }
    if (steam_process_client) // a game server started first, without a user
        return false;
    steam_user_started = start_steam_client(uint32_t(account));
    if (steam_user_started) {
        std::string refusal;
        platform::steam::ServerQueryOptions options;
        options.now_ms = steam_query_clock;
        steam_server_queries = platform::steam::ServerQueries::start(steam_process_client->root(), options, refusal);
        if (!steam_server_queries)
            platform::steam::warn("SteamAPI_Init: " + refusal);
    }
    return steam_user_started;
}

bool SteamAPI_IsSteamRunning() {
    return steam_user_started && steam_process_client && steam_process_client->root().usable();
}

void SteamAPI_RegisterCallResult(const void* owner, SteamAPICall_t call,
                                 std::function<void(const void* record, bool io_failure)> run) {
    if (steam_process_client)
        steam_process_client->register_call_result(owner, call, std::move(run));
}

void SteamAPI_UnregisterCallResult(const void* owner, SteamAPICall_t call) {
    if (steam_process_client)
        steam_process_client->unregister_call_result(owner, call);
}

void SteamAPI_RunCallbacks() {
    if (steam_process_client)
        steam_process_client->run_callbacks();
    if (steam_server_queries)
        steam_server_queries->pump();
}

void SteamAPI_Shutdown() {
    steam_user_started = false;
    steam_server_queries.reset();
    steam_game_host.reset();
    steam_process_client.reset();
}

void SteamAPI_RegisterCallback(const void* owner, int id, std::function<void(const void* record)> run) {
    if (steam_process_client)
        steam_process_client->register_callback(owner, id, std::move(run));
}

void SteamAPI_UnregisterCallback(const void* owner, int id) {
    if (steam_process_client)
        steam_process_client->unregister_callback(owner, id);
}

ISteamUser* SteamUser() { return steam_user_started ? &steam_user : nullptr; }

ISteamNetworking* SteamNetworking() {
    return steam_process_client && steam_process_client->own_id() ? &steam_networking : nullptr;
}

bool SteamGameServer_Init(uint32_t ip, uint16_t auth_port, uint16_t game_port, uint16_t spectator_port,
                          uint16_t query_port, int server_mode, const char* game_dir, const char* version) {
    if (steam_game_host)
        return true;
    if (!steam_process_client && !start_steam_client(0))
        return false;
    if (!steam_process_client->log_on_game_server()) {
        steam_refusal = "no game-server id could be had";
        SteamGameServer_Shutdown();
        return false;
    }
    platform::steam::GameServerParams params;
    params.ip = ip;
    params.auth_port = auth_port;
    params.game_port = game_port;
    params.spectator_port = spectator_port;
    params.query_port = query_port;
    params.mode = server_mode;
    params.game_dir = game_dir ? game_dir : "";
    params.version = version ? version : "";
    steam_game_host = platform::steam::GameServerHost::start(*steam_process_client, params, steam_refusal);
    if (!steam_game_host) {
        platform::steam::warn("SteamGameServer_Init: " + steam_refusal);
        SteamGameServer_Shutdown();
        return false;
    }
    return true;
}

void SteamGameServer_Shutdown() {
    steam_game_host.reset();
    if (!steam_process_client)
        return;
    steam_process_client->log_off_game_server();
    if (!steam_user_started)
        steam_process_client.reset();
}

ISteamGameServer* SteamGameServer() {
    return steam_process_client && steam_process_client->game_server_id() ? &steam_game_server : nullptr;
}

ISteamNetworking* SteamGameServerNetworking() { return SteamGameServer() ? &steam_networking : nullptr; }

ISteamMasterServerUpdater* SteamMasterServerUpdater() {
    return steam_game_host ? &steam_master_server_updater : nullptr;
}

ISteamMatchmakingServers* SteamMatchmakingServers() {
    return steam_user_started ? steam_server_queries.get() : nullptr;
}

void SteamAPI_SetMiniDumpComment(const char* comment) {
    std::lock_guard<std::mutex> hold(comment_lock);
    comment_text = comment ? comment : "";
}

void SteamAPI_WriteMiniDump(uint32_t, void*, uint32_t) { ++dumps_written; }

namespace platform::steam {

bool is_initialized() { return steam_user_started; }

std::string mini_dump_comment() {
    std::lock_guard<std::mutex> hold(comment_lock);
    return comment_text;
}

uint32_t mini_dump_count() { return dumps_written; }

std::string init_refusal() { return steam_refusal; }

Client* process_client() { return steam_process_client.get(); }

uint32_t process_app_id() { return steam_app_id; }

size_t game_server_user_count() {
    return steam_process_client && steam_process_client->game_server_id() ? steam_process_client->approved_count()
                                                                           : 0;
}

uint16_t game_server_query_port() { return steam_game_host ? steam_game_host->query_port() : 0; }

void set_server_query_clock(std::function<int64_t()> now_ms) {
    steam_query_clock = std::move(now_ms);
    if (steam_server_queries)
        steam_server_queries->set_clock(steam_query_clock);
}

size_t server_queries_running() { return steam_server_queries ? steam_server_queries->running_queries() : 0; }

void set_ticket_clock(std::function<int64_t()> wall_seconds) {
    steam_ticket_clock = std::move(wall_seconds);
    if (steam_process_client)
        steam_process_client->set_wall_seconds(steam_ticket_clock);
}

std::string root_from_environment() {
    if (const char* root = std::getenv("KVL_STEAM_ROOT"); root && *root)
        return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && data[0] == '/')
        return std::string(data) + "/kvl-steam";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/kvl-steam";
    return {};
}

} // namespace platform::steam
