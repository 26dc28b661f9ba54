#include "online/gs_browser.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <cstdio>
#include <cstring>

namespace zq {

namespace {

constexpr const char* kBrowserPrefix = "[[ ScriptGSBrowser ]] : ";

// Enters the browser's recursive lock for a scope; a script error thrown
// inside leaves it too.
class BrowserLock {
public:
    explicit BrowserLock(platform::CriticalSection& lock) : _lock(lock) { _lock.enter(); }
    ~BrowserLock() { _lock.leave(); }
    BrowserLock(const BrowserLock&) = delete;
    BrowserLock& operator=(const BrowserLock&) = delete;

private:
    platform::CriticalSection& _lock;
};

std::string address_text(uint32_t ip, int port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%i", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255, port);
    return text;
}

bool holds_function(const kvl::ScriptRef& callback) {
    if (!callback.can_deref())
        return false;
    lua_State* L = callback.state();
    kvl::script::StackGuard guard(L);
    callback.deref(L);
    return lua_isfunction(L, -1);
}

} // namespace

bool ScriptSteamGameServer::pinged() const { return kvl::network::steam_id_is_valid(_details.steam_id); }

std::string ScriptSteamGameServer::key_value(const std::string& rule) const {
    auto it = _server_data.find(rule);
    return it == _server_data.end() ? "missing" : it->second;
}

std::string ScriptSteamGameServer::connection_ip() const {
    return pinged() ? address_text(_details.address.ip, _details.address.connection_port) : "";
}

std::string ScriptSteamGameServer::query_ip() const {
    return pinged() ? address_text(_details.address.ip, _details.address.query_port) : "";
}

int32_t ScriptSteamGameServer::ping() const { return pinged() ? _details.ping : -1; }
int32_t ScriptSteamGameServer::num_members() const { return pinged() ? _details.players : -1; }
int32_t ScriptSteamGameServer::member_limit() const { return pinged() ? _details.max_players : -1; }

ScriptGSBrowser::ScriptGSBrowser() = default;

ScriptGSBrowser::~ScriptGSBrowser() {
    kvl::log_inf << "zq::ScriptGSBrowser::~ScriptGSBrowser" << "\n" << std::flush;
    clear_entries();
    _retired.clear();
    drop_request();
    _server_callback.release();
    _complete_callback.release();
}

void ScriptGSBrowser::on_script_release() {
    kvl::log_inf << "zq::ScriptGSBrowser::was_released" << "\n" << std::flush;
    if (_reporting) {
        _release_pending = true;
        return;
    }
    delete this;
}

void ScriptGSBrowser::end_report() {
    if (--_reporting == 0 && _release_pending)
        delete this;
}

void ScriptGSBrowser::clear_entries() {
    BrowserLock hold(_lock);
    for (auto& entry : _servers) {
        // Cancelled at once; a query that is reporting is deleted later.
        entry->ping_query->cancel();
        entry->serverdata_query->cancel();
        entry->players_query->cancel();
        _retired.push_back(std::move(entry));
    }
    _servers.clear();
    if (!_reporting)
        _retired.clear();
}

void ScriptGSBrowser::drop_request() {
    if (!_request_handle)
        return;
    if (ISteamMatchmakingServers* servers = SteamMatchmakingServers()) {
        servers->CancelQuery(_request_handle);
        servers->ReleaseRequest(_request_handle);
    }
    _request_handle = 0;
}

void ScriptGSBrowser::call_if_function(const kvl::ScriptRef& callback) {
    if (holds_function(callback))
        call_stored_callback(callback, [](lua_State*) {});
}

void ScriptGSBrowser::refresh(const std::string* game_dir) {
    kvl::log_inf << kBrowserPrefix << "zq::ScriptGSBrowser::refresh" << "\n" << std::flush;
    clear_entries();
    drop_request();
    ISteamMatchmakingServers* servers = SteamMatchmakingServers();
    ISteamUtils* utils = SteamUtils();
    if (!servers || !utils)
        return;
    if (!game_dir) {
        _request_handle = servers->RequestLANServerList(utils->GetAppID(), this);
        return;
    }
    // A longer directory is cut to the filter's 255 bytes and its zero.
    MatchMakingKeyValuePair_t filter;
    std::snprintf(filter.key, sizeof filter.key, "gamedir");
    const size_t n = std::min(game_dir->size(), sizeof filter.value - 1);
    std::memcpy(filter.value, game_dir->data(), n);
    filter.value[n] = 0;
    MatchMakingKeyValuePair_t* filters[] = {&filter};
    _request_handle = servers->RequestInternetServerList(utils->GetAppID(), filters, 1, this);
}

void ScriptGSBrowser::update() {
    BrowserLock hold(_lock);
    for (auto& entry : _servers) {
        if (entry->started)
            continue;
        entry->ping_query->restart(entry->address);
        entry->serverdata_query->restart(entry->address);
        entry->players_query->restart(entry->address);
        entry->started = true;
    }
}

void ScriptGSBrowser::cancel_query() {
    clear_entries();
    drop_request();
}

std::vector<ScriptSteamGameServer*> ScriptGSBrowser::servers() {
    BrowserLock hold(_lock);
    std::vector<ScriptSteamGameServer*> records;
    for (auto& entry : _servers)
        if (entry->valid)
            records.push_back(new ScriptSteamGameServer(entry->server_id, entry->serverdata_query->rules(),
                                                        entry->players_query->names(),
                                                        entry->ping_query->details()));
    return records;
}

void ScriptGSBrowser::ServerResponded(HServerListRequest request, int server) {
    if (request != _request_handle) {
        kvl::log_err << kBrowserPrefix << "zq::ScriptGSBrowser::ServerResponded" << ", handle mismatch!\n"
                     << std::flush;
        return;
    }
    ISteamMatchmakingServers* servers = SteamMatchmakingServers();
    ISteamUtils* utils = SteamUtils();
    const gameserveritem_t* details = servers ? servers->GetServerDetails(request, server) : nullptr;
    if (!details || !utils || details->app_id != utils->GetAppID() ||
        !kvl::network::steam_id_is_valid(details->steam_id))
        return;
    BrowserLock hold(_lock);
    for (auto& entry : _servers)
        if (entry->server_id == details->steam_id)
            return;
    kvl::log_inf << kBrowserPrefix << "zq::ScriptGSBrowser::ServerResponded" << " server connection details : connect ip ( "
                 << address_text(details->address.ip, details->address.connection_port) << " ), query ip ( "
                 << address_text(details->address.ip, details->address.query_port) << " )\n"
                 << std::flush;
    auto entry = std::make_unique<Entry>();
    entry->server_id = details->steam_id;
    entry->ping_query = std::make_unique<GSQueryPing>(entry->server_id, this);
    entry->serverdata_query = std::make_unique<GSQueryServerData>(entry->server_id, this);
    entry->players_query = std::make_unique<GSQueryPlayers>(entry->server_id, this);
    entry->address = {details->address.ip, details->address.query_port};
    _servers.push_back(std::move(entry));
}

void ScriptGSBrowser::ServerFailedToRespond(HServerListRequest request, int) {
    if (request != _request_handle)
        kvl::log_err << kBrowserPrefix << "zq::ScriptGSBrowser::ServerFailedToRespond" << ", handle mismatch!\n"
                     << std::flush;
    else
        kvl::log_inf << kBrowserPrefix << "zq::ScriptGSBrowser::ServerFailedToRespond" << "\n" << std::flush;
}

void ScriptGSBrowser::RefreshComplete(HServerListRequest request, int) {
    if (request != _request_handle) {
        kvl::log_err << kBrowserPrefix << "zq::ScriptGSBrowser::RefreshComplete" << ", handle mismatch!\n"
                     << std::flush;
        return;
    }
    kvl::log_inf << kBrowserPrefix << "zq::ScriptGSBrowser::RefreshComplete" << "\n" << std::flush;
    begin_report();
    try {
        call_if_function(_complete_callback);
    } catch (...) {
        end_report();
        throw;
    }
    end_report();
}

void ScriptGSBrowser::on_query_done(GSQuery& query) {
    if (!_reporting)
        _retired.clear();
    begin_report();
    try {
        report_query(query);
    } catch (...) {
        end_report();
        throw;
    }
    end_report();
}

void ScriptGSBrowser::report_query(GSQuery& query) {
    BrowserLock hold(_lock);
    Entry* found = nullptr;
    for (auto& entry : _servers)
        if (entry->server_id == query.server_id())
            found = entry.get();
    if (!found) {
        kvl::log_err << "ScriptGSBrowser::on_query_done ( ... ) MAJOR FAIL\n" << std::flush;
        return;
    }
    if (&query == found->ping_query.get()) {
        kvl::log_inf << "GSBrowser::on_query_done( PING )\n" << std::flush;
    } else if (&query == found->serverdata_query.get()) {
        kvl::log_inf << "GSBrowser::on_query_done( SERVER_DATA ) valid(" << (query.failed() ? "FALSE" : "TRUE")
                     << ")\n"
                     << std::flush;
        found->valid = !query.failed();
        // With the lock held: it is recursive, so the callback may ask for
        // "servers" or "update".
        if (found->valid)
            call_if_function(_server_callback);
    }
}

namespace gsb_stubs {

ScriptGSBrowser& self(lua_State* L, const char* method) { return self_of<ScriptGSBrowser>(L, method); }

int new_browser(lua_State* L) {
    (new ScriptGSBrowser())->push(L);
    return 1;
}

int refresh(lua_State* L) {
    ScriptGSBrowser& browser = self(L, "refresh");
    if (lua_gettop(L) < 2) {
        browser.refresh(nullptr);
        return 0;
    }
    if (lua_type(L, 2) != LUA_TSTRING) {
        // The old list goes first, as it would for a good argument.
        kvl::log_inf << kBrowserPrefix << "zq::ScriptGSBrowser::refresh" << "\n" << std::flush;
        browser.cancel_query();
        kvl::script::refuse_argument(L, "GSBrowser:refresh", 1, "game_dir", "a string (MUST BE STRING!)",
                                     luaL_typename(L, 2));
    }
    const std::string game_dir = lua_tostring(L, 2);
    browser.refresh(&game_dir);
    return 0;
}

int update(lua_State* L) {
    self(L, "update").update();
    return 0;
}

int setup_callbacks(lua_State* L) {
    ScriptGSBrowser& browser = self(L, "setup_callbacks");
    const int count = lua_gettop(L) - 1;
    if (count >= 1)
        browser.server_callback().set(L, 2);
    if (count >= 2)
        browser.complete_callback().set(L, 3);
    return 0;
}

int servers(lua_State* L) {
    ScriptGSBrowser& browser = self(L, "servers");
    auto records = browser.servers();
    lua_createtable(L, int(records.size()), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i]->push(L);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int cancel_query(lua_State* L) {
    self(L, "cancel_query").cancel_query();
    return 0;
}

int browser_text(lua_State* L) { return kvl::script::push_text(L, "[GSBrowser]"); }

ScriptSteamGameServer& server(lua_State* L, const char* method) { return self_of<ScriptSteamGameServer>(L, method); }

int server_id(lua_State* L) { return kvl::script::push_text(L, steam_id_to_string(server(L, "id").id())); }

int key_value(lua_State* L) {
    ScriptSteamGameServer& record = server(L, "key_value");
    const std::string rule = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    return kvl::script::push_text(L, record.key_value(rule));
}

int server_data(lua_State* L) {
    ScriptSteamGameServer& record = server(L, "server_data");
    lua_createtable(L, 0, int(record.server_data().size()));
    for (auto& [rule, value] : record.server_data()) {
        lua_pushstring(L, rule.c_str());
        lua_pushstring(L, value.c_str());
        lua_rawset(L, -3);
    }
    return 1;
}

int players(lua_State* L) {
    ScriptSteamGameServer& record = server(L, "players");
    lua_createtable(L, int(record.players().size()), 0);
    for (size_t i = 0; i < record.players().size(); ++i) {
        lua_pushstring(L, record.players()[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int server_text(lua_State* L) { return kvl::script::push_text(L, "[GameServer]"); }

} // namespace gsb_stubs

void ScriptGSBrowser::register_script_methods(kvl::script::ClassBinding<ScriptGSBrowser>& binding) {
    binding.function("new", kvl::lua_guarded<gsb_stubs::new_browser>);
    binding.function("refresh", kvl::lua_guarded<gsb_stubs::refresh>);
    binding.function("update", kvl::lua_guarded<gsb_stubs::update>);
    binding.function("setup_callbacks", kvl::lua_guarded<gsb_stubs::setup_callbacks>);
    binding.function("servers", kvl::lua_guarded<gsb_stubs::servers>);
    binding.function("cancel_query", kvl::lua_guarded<gsb_stubs::cancel_query>);
    binding.function("__tostring", kvl::lua_guarded<gsb_stubs::browser_text>);
    binding.function("tostring", kvl::lua_guarded<gsb_stubs::browser_text>);
}

void ScriptSteamGameServer::register_script_methods(kvl::script::ClassBinding<ScriptSteamGameServer>& binding) {
    binding.function("id", kvl::lua_guarded<gsb_stubs::server_id>);
    binding.function("key_value", kvl::lua_guarded<gsb_stubs::key_value>);
    binding.function("server_data", kvl::lua_guarded<gsb_stubs::server_data>);
    binding.function("players", kvl::lua_guarded<gsb_stubs::players>);
    binding.method<&ScriptSteamGameServer::connection_ip>("connection_ip");
    binding.method<&ScriptSteamGameServer::query_ip>("query_ip");
    binding.method<&ScriptSteamGameServer::ping>("ping");
    binding.method<&ScriptSteamGameServer::num_members>("num_members");
    binding.method<&ScriptSteamGameServer::member_limit>("member_limit");
    binding.function("__tostring", kvl::lua_guarded<gsb_stubs::server_text>);
    binding.function("tostring", kvl::lua_guarded<gsb_stubs::server_text>);
}

} // namespace zq
