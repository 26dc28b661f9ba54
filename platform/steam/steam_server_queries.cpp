#include "platform/steam/steam_server_queries.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_root.h"
#include "platform/steam/steam_server_record.h"

namespace platform::steam {

namespace {

constexpr uint32_t kQueriesLoopback = 0x7F000001;
constexpr size_t kDetailsFields = 15;
// More pages than this is no answer of ours.
constexpr uint16_t kQueryPagesMax = 64;

std::string steam_query_peer(uint32_t ip, uint16_t port) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) +
           "." + std::to_string(ip & 255) + ":" + std::to_string(port);
}

bool steam_query_number(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= limit;
}

template <size_t N>
void steam_copy_text(char (&into)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(into, text.data(), n);
    into[n] = 0;
}

void steam_item_from_record(const ServerRecord& r, gameserveritem_t& item) {
    item.address = {r.game_port, r.query_port, r.address};
    item.app_id = r.app_id;
    item.steam_id = r.server_id;
    item.players = int(r.players.size());
    item.max_players = r.max_players;
    item.bot_players = r.bots;
    item.password = r.password;
    item.secure = r.secure;
    item.server_version = std::atoi(r.version.c_str());
    steam_copy_text(item.game_dir, r.game_dir);
    steam_copy_text(item.map, r.map);
    steam_copy_text(item.description, r.description);
    steam_copy_text(item.server_name, r.server_name);
}

} // namespace

bool server_item_from_details(const std::vector<std::string>& f, gameserveritem_t& item) {
    if (f.size() != kDetailsFields)
        return false;
    uint64_t app = 0, id = 0, game_port = 0, query_port = 0, players = 0, max = 0, bots = 0, password = 0,
             secure = 0;
    if (!steam_query_number(f[0], 0xFFFFFFFFu, app) || !steam_query_number(f[1], UINT64_MAX, id) ||
        !steam_query_number(f[2], 0xFFFF, game_port) || !steam_query_number(f[3], 0xFFFF, query_port) ||
        !steam_query_number(f[4], 0x7FFFFFFF, players) || !steam_query_number(f[5], 0x7FFFFFFF, max) ||
        !steam_query_number(f[6], 0x7FFFFFFF, bots) || !steam_query_number(f[7], 1, password) ||
        !steam_query_number(f[8], 1, secure))
        return false;
    item.app_id = uint32_t(app);
    item.steam_id = id;
    item.address.connection_port = uint16_t(game_port);
    item.address.query_port = uint16_t(query_port);
    item.players = int(players);
    item.max_players = int(max);
    item.bot_players = int(bots);
    item.password = password != 0;
    item.secure = secure != 0;
    steam_copy_text(item.game_dir, f[9]);
    steam_copy_text(item.map, f[10]);
    steam_copy_text(item.description, f[11]);
    steam_copy_text(item.server_name, f[12]);
    item.server_version = std::atoi(f[13].c_str());
    return true;
}

std::unique_ptr<ServerQueries> ServerQueries::start(const Root& root, ServerQueryOptions options,
                                                    std::string& refusal) {
    std::unique_ptr<ServerQueries> queries(new ServerQueries(root, std::move(options)));
    queries->_socket = socket_open(SocketKind::udp);
    if (queries->_socket == kInvalidSocket || !socket_set_blocking(queries->_socket, false) ||
        !socket_bind(queries->_socket, kQueriesLoopback, 0)) {
        refusal = "no server-query socket: " + socket_error_text(last_socket_error());
        return nullptr;
    }
    return queries;
}

ServerQueries::~ServerQueries() {
    if (_socket != kInvalidSocket)
        socket_close(_socket);
}

int64_t ServerQueries::now() const {
    if (_options.now_ms)
        return _options.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

HServerQuery ServerQueries::send_query(QueryKind kind, uint32_t ip, uint16_t port, int timeout_ms) {
    Query q;
    q.kind = kind;
    q.ip = ip;
    q.port = port;
    q.request_id = _next_request_id++;
    q.sent = now();
    q.deadline = q.sent + timeout_ms;
    // A refused send is a server that does not answer: the time-out tells it.
    const auto request = encode_query_request({kind, q.request_id});
    socket_send_to(_socket, request.data(), int(request.size()), ip, port);
    const HServerQuery handle = _next_query++;
    if (_next_query < 1)
        _next_query = 1;
    _queries.emplace(handle, std::move(q));
    return handle;
}

HServerQuery ServerQueries::PingServer(uint32_t ip, uint16_t port, ISteamMatchmakingPingResponse* response) {
    if (!response)
        return kHServerQueryInvalid;
    const HServerQuery h = send_query(QueryKind::details, ip, port, _options.ping_timeout_ms);
    _queries[h].ping = response;
    return h;
}

HServerQuery ServerQueries::ServerRules(uint32_t ip, uint16_t port, ISteamMatchmakingRulesResponse* response) {
    if (!response)
        return kHServerQueryInvalid;
    const HServerQuery h = send_query(QueryKind::rules, ip, port, _options.data_timeout_ms);
    _queries[h].rules = response;
    return h;
}

HServerQuery ServerQueries::PlayerDetails(uint32_t ip, uint16_t port, ISteamMatchmakingPlayersResponse* response) {
    if (!response)
        return kHServerQueryInvalid;
    const HServerQuery h = send_query(QueryKind::players, ip, port, _options.data_timeout_ms);
    _queries[h].players = response;
    return h;
}

void ServerQueries::CancelServerQuery(HServerQuery query) { _queries.erase(query); }

HServerListRequest ServerQueries::RequestLANServerList(uint32_t app_id,
                                                       ISteamMatchmakingServerListResponse* response) {
    return request_list(app_id, false, nullptr, response);
}

HServerListRequest ServerQueries::RequestInternetServerList(uint32_t app_id, MatchMakingKeyValuePair_t** filters,
                                                            uint32_t filter_count,
                                                            ISteamMatchmakingServerListResponse* response) {
    std::optional<std::string> game_dir;
    for (uint32_t i = 0; filters && i < filter_count; ++i) {
        const MatchMakingKeyValuePair_t* pair = filters[i];
        if (pair && std::strncmp(pair->key, "gamedir", sizeof pair->key) == 0)
            game_dir = std::string(pair->value, strnlen(pair->value, sizeof pair->value));
    }
    return request_list(app_id, true, game_dir ? &*game_dir : nullptr, response);
}

HServerListRequest ServerQueries::request_list(uint32_t app_id, bool announced_only, const std::string* game_dir,
                                               ISteamMatchmakingServerListResponse* response) {
    if (!response)
        return 0;
    auto list = std::make_unique<List>();
    list->response = response;
    const HServerListRequest handle = _next_list++;
    std::set<uint64_t> live;
    for (auto& process : _root.live_processes())
        if (process.record.game_server_id)
            live.insert(process.record.game_server_id);
    const std::string folder = server_record_folder(app_id);
    std::vector<ServerRecord> listed;
    for (auto& [name, bytes] : _root.read_folder(folder, ".server")) {
        std::string reason;
        auto record = parse_server_record(bytes.data(), bytes.size(), reason);
        if (!record) {
            warn("platform::steam::ServerQueries skips a bad file: " + folder + "/" + name + " (" + reason + ")");
            continue;
        }
        // The record of a server whose process is gone is dropped by whoever finds it.
        if (!live.count(record->server_id)) {
            _root.edit_file(folder + "/" + name, [](std::optional<std::vector<uint8_t>>, bool& remove) {
                remove = true;
                return std::optional<std::vector<uint8_t>>();
            });
            continue;
        }
        if (record->app_id != app_id || (announced_only && !record->announced) ||
            (game_dir && record->game_dir != *game_dir))
            continue;
        listed.push_back(std::move(*record));
    }
    for (auto& record : listed) {
        gameserveritem_t item;
        steam_item_from_record(record, item);
        const HServerQuery ping =
            send_query(QueryKind::details, record.address, record.query_port, _options.ping_timeout_ms);
        _queries[ping].list = handle;
        _queries[ping].index = int(list->servers.size());
        list->servers.push_back(item);
    }
    list->outstanding = list->servers.size();
    _lists.emplace(handle, std::move(list));
    return handle;
}

gameserveritem_t* ServerQueries::GetServerDetails(HServerListRequest request, int server) {
    auto it = _lists.find(request);
    if (it == _lists.end() || server < 0 || size_t(server) >= it->second->servers.size())
        return nullptr;
    return &it->second->servers[size_t(server)];
}

void ServerQueries::CancelQuery(HServerListRequest request) {
    auto it = _lists.find(request);
    if (it == _lists.end())
        return;
    it->second->cancelled = true;
    std::erase_if(_queries, [&](const auto& entry) { return entry.second.list == request; });
}

void ServerQueries::ReleaseRequest(HServerListRequest request) {
    CancelQuery(request);
    _lists.erase(request);
}

void ServerQueries::drop_answer(uint32_t ip, uint16_t port, const std::string& reason) {
    std::string kind;
    for (char c : reason)
        if (c < '0' || c > '9')
            kind += c;
    uint64_t left_out = 0;
    if (_bad_lines.pass((uint64_t(ip) << 16) | port, kind, now(), left_out))
        warn("platform::steam::ServerQueries drops a datagram from " + steam_query_peer(ip, port) + ": " + reason +
             platform::RepeatLimiter::left_out_note(left_out));
}

void ServerQueries::pump() {
    uint8_t buffer[kQueryDatagramMax + 1];
    for (;;) {
        uint32_t ip = 0;
        uint16_t port = 0;
        const int n = socket_recv_from(_socket, buffer, int(sizeof buffer), ip, port);
        if (n < 0)
            break;
        receive(buffer, size_t(n), ip, port);
    }
    const int64_t t = now();
    std::vector<HServerQuery> late;
    for (auto& [handle, q] : _queries)
        if (q.deadline <= t)
            late.push_back(handle);
    // A response may cancel or start others: each is looked up again.
    for (HServerQuery handle : late) {
        auto it = _queries.find(handle);
        if (it == _queries.end())
            continue;
        Query q = std::move(it->second);
        _queries.erase(it);
        finish(std::move(q), nullptr);
    }
    complete_lists();
}

void ServerQueries::receive(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    std::string reason;
    auto page = parse_query_answer(data, size, reason);
    if (!page) {
        drop_answer(ip, port, reason);
        return;
    }
    auto it = _queries.begin();
    while (it != _queries.end() && it->second.request_id != page->id)
        ++it;
    // A cancelled query's answer, or one from elsewhere, changes nothing.
    if (it == _queries.end() || it->second.ip != ip || it->second.port != port || it->second.kind != page->kind)
        return;
    Query& q = it->second;
    if (page->pages > kQueryPagesMax || (!q.pages.empty() && q.pages.size() != page->pages)) {
        drop_answer(ip, port, "page count " + std::to_string(page->pages));
        return;
    }
    if (q.pages.empty())
        q.pages.resize(page->pages);
    q.pages[page->page] = std::move(page->fields);
    for (auto& p : q.pages)
        if (!p)
            return;
    std::vector<std::string> fields;
    for (auto& p : q.pages)
        fields.insert(fields.end(), p->begin(), p->end());
    Query done = std::move(q);
    _queries.erase(it);
    finish(std::move(done), &fields);
}

void ServerQueries::finish(Query q, const std::vector<std::string>* fields) {
    if (q.list) {
        finish_list_ping(q, fields);
        return;
    }
    switch (q.kind) {
    case QueryKind::details: {
        gameserveritem_t item;
        if (fields && server_item_from_details(*fields, item)) {
            item.address.ip = q.ip;
            item.ping = int(std::max<int64_t>(0, now() - q.sent));
            item.had_successful_response = true;
            q.ping->ServerResponded(item);
        } else {
            if (fields)
                drop_answer(q.ip, q.port, "details that do not read");
            q.ping->ServerFailedToRespond();
        }
        break;
    }
    case QueryKind::rules:
        if (!fields || fields->size() % 2 != 0) {
            q.rules->RulesFailedToRespond();
            break;
        }
        for (size_t i = 0; i < fields->size(); i += 2)
            q.rules->RulesResponded((*fields)[i].c_str(), (*fields)[i + 1].c_str());
        q.rules->RulesRefreshComplete();
        break;
    case QueryKind::players: {
        if (!fields || fields->size() % 2 != 0) {
            q.players->PlayersFailedToRespond();
            break;
        }
        for (size_t i = 0; i < fields->size(); i += 2) {
            uint64_t score = 0;
            steam_query_number((*fields)[i + 1], 0x7FFFFFFF, score);
            q.players->AddPlayerToList((*fields)[i].c_str(), int(score), 0.0f);
        }
        q.players->PlayersRefreshComplete();
        break;
    }
    }
}

void ServerQueries::finish_list_ping(const Query& q, const std::vector<std::string>* fields) {
    auto it = _lists.find(q.list);
    if (it == _lists.end() || it->second->cancelled)
        return;
    List& list = *it->second;
    gameserveritem_t& item = list.servers[size_t(q.index)];
    gameserveritem_t answered = item;
    const bool ok = fields && server_item_from_details(*fields, answered);
    if (ok) {
        answered.address.ip = q.ip;
        answered.ping = int(std::max<int64_t>(0, now() - q.sent));
        answered.had_successful_response = true;
        item = answered;
        ++list.answered;
    }
    --list.outstanding;
    if (ok)
        list.response->ServerResponded(q.list, q.index);
    else
        list.response->ServerFailedToRespond(q.list, q.index);
}

void ServerQueries::complete_lists() {
    std::vector<HServerListRequest> done;
    for (auto& [handle, list] : _lists)
        if (!list->cancelled && !list->completed && list->outstanding == 0)
            done.push_back(handle);
    for (HServerListRequest handle : done) {
        auto it = _lists.find(handle);
        if (it == _lists.end() || it->second->cancelled || it->second->completed)
            continue;
        List& list = *it->second;
        list.completed = true;
        const int code = list.servers.empty() ? kNoServersListedOnMasterServer
                         : list.answered       ? kServerResponded
                                               : kServerFailedToRespond;
        list.response->RefreshComplete(handle, code);
    }
}

} // namespace platform::steam
