#include "platform/steam/steam_game_server.h"

#include <poll.h>
#include <pthread.h>

#include <chrono>

#include "platform/steam/steam_api_servers.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_query.h"

namespace platform::steam {

namespace {

constexpr uint32_t kGameServerLoopback = 0x7F000001;

std::string steam_dotted(uint32_t address, uint16_t port) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255) + ":" + std::to_string(port);
}

int64_t steam_host_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The details answer: numbers as decimal text, in this order.
std::vector<std::vector<std::string>> steam_details_groups(const ServerRecord& r) {
    return {{std::to_string(r.app_id), std::to_string(r.server_id), std::to_string(r.game_port),
             std::to_string(r.query_port), std::to_string(r.players.size()), std::to_string(r.max_players),
             std::to_string(r.bots), r.password ? "1" : "0", r.secure ? "1" : "0", r.game_dir, r.map,
             r.description, r.server_name, r.version, r.product}};
}

} // namespace

std::unique_ptr<GameServerHost> GameServerHost::start(Client& client, const GameServerParams& params,
                                                      std::string& refusal) {
    if (!client.game_server_id()) {
        refusal = "no game server is logged on";
        return nullptr;
    }
    std::unique_ptr<GameServerHost> host(new GameServerHost(client));
    ServerRecord& r = host->_record;
    r.server_id = client.game_server_id();
    r.app_id = client.app_id();
    r.address = params.ip ? params.ip : kGameServerLoopback;
    r.auth_port = params.auth_port;
    r.game_port = params.game_port;
    r.spectator_port = params.spectator_port;
    r.mode = params.mode;
    r.game_dir = params.game_dir.substr(0, kServerTextMax);
    r.version = params.version.substr(0, kServerTextMax);
    host->_socket = socket_open(SocketKind::udp);
    uint32_t bound = 0;
    if (host->_socket == kInvalidSocket || !socket_bind(host->_socket, r.address, params.query_port) ||
        !socket_local_address(host->_socket, bound, r.query_port)) {
        refusal = "no query port " + steam_dotted(r.address, params.query_port) + ": " +
                  socket_error_text(last_socket_error());
        return nullptr;
    }
    if (!client.root().make_folders(server_record_folder(r.app_id))) {
        refusal = "cannot make " + server_record_folder(r.app_id);
        return nullptr;
    }
    host->_listed = true;
    host->publish();
    GameServerHost* self = host.get();
    host->_responder = std::thread([self] {
        pthread_setname_np(pthread_self(), "kvl-gs-query");
        self->respond();
    });
    return host;
}

GameServerHost::~GameServerHost() {
    if (_responder.joinable()) {
        _stopping = true;
        // A datagram to itself wakes the responder at once.
        const uint8_t wake = 0;
        socket_send_to(_socket, &wake, 1, _record.address, _record.query_port);
        _responder.join();
    }
    if (_socket != kInvalidSocket)
        socket_close(_socket);
    log_off();
}

void GameServerHost::log_on() {
    SteamServersConnected_t connected;
    _client.queue_callback(SteamServersConnected_t::k_iCallback, &connected, sizeof connected);
    GSPolicyResponse_t policy;
    policy.secure = _record.mode == kServerModeAuthenticationAndSecure ? 1 : 0;
    _record.secure = policy.secure;
    _client.queue_callback(GSPolicyResponse_t::k_iCallback, &policy, sizeof policy);
    _listed = true;
    publish();
}

void GameServerHost::log_off() {
    if (!_listed)
        return;
    _listed = false;
    _published.reset();
    _client.root().edit_file(server_record_path(_record.app_id, _record.server_id),
                             [](std::optional<std::vector<uint8_t>>, bool& remove) {
                                 remove = true;
                                 return std::optional<std::vector<uint8_t>>();
                             });
}

bool GameServerHost::update_user(uint64_t user, const std::string& name, uint32_t score) {
    if (!id_is_valid(user) || id_account_type(user) != kAccountTypeIndividual)
        return false;
    for (auto& p : _record.players)
        if (p.id == user) {
            p.name = name.substr(0, kServerTextMax);
            p.score = score;
            publish();
            return true;
        }
    if (_record.players.size() >= kServerPlayersMax)
        return false;
    _record.players.push_back({user, name.substr(0, kServerTextMax), score});
    publish();
    return true;
}

void GameServerHost::update_status(int players, int max_players, int bots, const std::string& server_name,
                                   const std::string& map) {
    // The player count is the players' list; the number is kept by the caller.
    (void)players;
    _record.max_players = max_players;
    _record.bots = bots;
    _record.server_name = server_name.substr(0, kServerTextMax);
    _record.map = map.substr(0, kServerTextMax);
    publish();
}

void GameServerHost::set_announced(bool on) {
    _record.announced = on;
    publish();
}

void GameServerHost::set_basic_data(bool dedicated, const std::string& region, const std::string& product,
                                    uint16_t max_clients, bool password, const std::string& description) {
    _record.dedicated = dedicated;
    _record.region = region.substr(0, kServerTextMax);
    _record.product = product.substr(0, kServerTextMax);
    _record.max_clients = max_clients;
    _record.password = password;
    _record.description = description.substr(0, kServerTextMax);
    publish();
}

void GameServerHost::clear_rules() {
    _record.rules.clear();
    publish();
}

void GameServerHost::set_rule(const std::string& key, const std::string& value) {
    if (key.empty() || key.size() > kServerTextMax)
        return;
    if (!_record.rules.count(key) && _record.rules.size() >= kServerRulesMax)
        return;
    _record.rules[key] = value.substr(0, kServerTextMax);
    publish();
}

void GameServerHost::publish() {
    // The game announces its details every frame: an unchanged record is
    // neither written nor copied again.
    if (_published && _listed == _published_listed && _record == *_published)
        return;
    _published = _record;
    _published_listed = _listed;
    {
        std::lock_guard<std::mutex> hold(_snapshot_lock);
        _snapshot = _record;
    }
    if (_listed && !_client.root().write_file(server_record_path(_record.app_id, _record.server_id),
                                              encode_server_record(_record)))
        warn("platform::steam::GameServerHost cannot write " +
             server_record_path(_record.app_id, _record.server_id));
}

void GameServerHost::respond() {
    uint8_t buffer[kQueryDatagramMax + 1];
    while (!_stopping) {
        pollfd wait{_socket, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0)
            continue;
        uint32_t address = 0;
        uint16_t port = 0;
        const int n = socket_recv_from(_socket, buffer, int(sizeof buffer), address, port);
        if (n < 0 || _stopping)
            continue;
        answer(buffer, size_t(n), address, port);
    }
}

void GameServerHost::answer(const uint8_t* data, size_t size, uint32_t address, uint16_t port) {
    std::string reason;
    auto request = parse_query_request(data, size, reason);
    if (!request) {
        uint64_t left_out = 0;
        const uint64_t peer = (uint64_t(address) << 16) | port;
        std::string kind;
        for (char c : reason)
            if (c < '0' || c > '9')
                kind += c;
        if (_bad_lines.pass(peer, kind, steam_host_now_ms(), left_out))
            warn("platform::steam::GameServerHost drops a datagram from " + steam_dotted(address, port) + ": " +
                 reason + platform::RepeatLimiter::left_out_note(left_out));
        return;
    }
    std::vector<std::vector<std::string>> groups;
    {
        std::lock_guard<std::mutex> hold(_snapshot_lock);
        const ServerRecord& r = _snapshot;
        switch (request->kind) {
        case QueryKind::details:
            groups = steam_details_groups(r);
            break;
        case QueryKind::rules:
            for (auto& [key, value] : r.rules)
                groups.push_back({key, value});
            break;
        case QueryKind::players:
            for (auto& p : r.players)
                groups.push_back({p.name, std::to_string(p.score)});
            break;
        }
    }
    for (auto& page : encode_query_answer(request->kind, request->id, groups))
        socket_send_to(_socket, page.data(), int(page.size()), address, port);
}

} // namespace platform::steam
