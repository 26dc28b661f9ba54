#include "online/game_server_handler.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"

#include "platform/steam/steam_api.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/network/ip_address.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <map>

namespace zq {

namespace {

constexpr const char* kGameServerPorts[] = {"port_authentication", "port_server", "port_spectator",
                                            "port_master_server_update"};

// Ports are 16 bits on the wire: a larger one would reach another port.
bool port_in_range(int32_t port) { return port >= 0 && port <= 65535; }

// A script number for one of the handler's integers: finite and within 32
// bits, else the Lua error naming the call.
int32_t table_integer(lua_State* L, int table, const char* key, const char* call, int32_t fallback) {
    lua_getfield(L, table, key);
    int32_t value = fallback;
    if (!lua_isnil(L, -1))
        value = integer_argument(L, -1, 2, call, key);
    lua_pop(L, 1);
    return value;
}

// A value's text: strings and numbers; anything else the empty text.
std::string table_text(lua_State* L, int table, const char* key, const std::string& fallback) {
    lua_getfield(L, table, key);
    std::string value = fallback;
    if (!lua_isnil(L, -1)) {
        const char* text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER ? lua_tostring(L, -1)
                                                                                           : nullptr;
        value = text ? text : "";
    }
    lua_pop(L, 1);
    return value;
}

std::string dotted(uint32_t address) { return kvl::IpAddress(address).to_string(); }

void set_game_data_pair(ISteamMasterServerUpdater* updater, const std::string& key, const std::string& value) {
    updater->SetKeyValue(key.c_str(), value.c_str());
    kvl::log_inf << "zq::SteamGameServerHandler::set_game_data" << " - Setting GAME data : " << key << ", " << value
                 << "\n"
                 << std::flush;
}

} // namespace

SteamGameServerHandler::SteamGameServerHandler() { register_callbacks(); }

SteamGameServerHandler::~SteamGameServerHandler() {
    kvl::log_inf << "~SteamGameServerHandler()\n" << std::flush;
    stop();
    *_alive = false;
    _status_callback.release();
    _players.clear();
    unregister_callbacks();
}

void SteamGameServerHandler::register_callbacks() {
    std::weak_ptr<bool> alive = _alive;
    auto live = [alive] {
        auto held = alive.lock();
        return held && *held;
    };
    SteamAPI_RegisterCallback(this, SteamServersConnected_t::k_iCallback, [this, live](const void*) {
        if (live())
            on_steamservers_connected();
    });
    SteamAPI_RegisterCallback(this, SteamServersDisconnected_t::k_iCallback, [this, live](const void* record) {
        if (live())
            on_steamservers_disconnected(static_cast<const SteamServersDisconnected_t*>(record)->result);
    });
    SteamAPI_RegisterCallback(this, GSPolicyResponse_t::k_iCallback, [this, live](const void* record) {
        if (live())
            on_policy_response(static_cast<const GSPolicyResponse_t*>(record)->secure);
    });
}

void SteamGameServerHandler::unregister_callbacks() {
    SteamAPI_UnregisterCallback(this, SteamServersConnected_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, SteamServersDisconnected_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, GSPolicyResponse_t::k_iCallback);
}

bool SteamGameServerHandler::start(lua_State* L, int index) {
    kvl::log_inf << "SteamGameServerHandler::start()\n" << std::flush;
    if (_started) {
        kvl::log_wrn << "SteamGameServerHandler::start(), server already started\n" << std::flush;
        return false;
    }
    StartParameters p;
    if (index != 0 && lua_type(L, index) == LUA_TTABLE) {
        const int table = kvl::script::absolute_index(L, index);
        lua_getfield(L, table, "ip_address");
        if (lua_type(L, -1) == LUA_TSTRING) {
            kvl::IpAddress address;
            if (kvl::IpAddress::parse(lua_tostring(L, -1), address))
                p.ip_address = address.value;
        }
        lua_pop(L, 1);
        const char* call = "SteamGameServerHandler:start";
        p.port_authentication = table_integer(L, table, "port_authentication", call, p.port_authentication);
        p.port_server = table_integer(L, table, "port_server", call, p.port_server);
        p.port_spectator = table_integer(L, table, "port_spectator", call, p.port_spectator);
        p.port_master_server_update =
            table_integer(L, table, "port_master_server_update", call, p.port_master_server_update);
        p.server_mode = table_integer(L, table, "server_mode", call, p.server_mode);
        p.game_dir = table_text(L, table, "game_dir", p.game_dir);
        p.server_version = table_text(L, table, "server_version", p.server_version);
    }
    return start(p);
}

bool SteamGameServerHandler::start(const StartParameters& parameters) {
    if (_started)
        return false;
    _parameters = parameters;
    const StartParameters& p = _parameters;
    kvl::log_inf << "GameServer Startup params :" << "\nport_authentication : " << p.port_authentication
                 << "\nport_server : " << p.port_server << "\nport_spectator : " << p.port_spectator
                 << "\nport_master_server_update : " << p.port_master_server_update
                 << "\nserver_mode : " << p.server_mode << "\ngame_dir : " << p.game_dir
                 << "\nserver_version : " << p.server_version << "\n"
                 << std::flush;
    const int32_t ports[] = {p.port_authentication, p.port_server, p.port_spectator, p.port_master_server_update};
    for (size_t i = 0; i < 4; ++i)
        if (!port_in_range(ports[i])) {
            kvl::log_err << "SteamGameServerHandler::start(), " << kGameServerPorts[i] << " " << ports[i]
                         << " is not a port (0 to 65535)\n"
                         << std::flush;
            return false;
        }
    if (!SteamGameServer_Init(p.ip_address, uint16_t(p.port_authentication), uint16_t(p.port_server),
                              uint16_t(p.port_spectator), uint16_t(p.port_master_server_update), p.server_mode,
                              p.game_dir.c_str(), p.server_version.c_str())) {
        kvl::log_err << "SteamGameServer_Init call failed\n" << std::flush;
        return false;
    }
    // A process without a user has its layer only from here: the
    // registrations made before went nowhere.
    register_callbacks();
    if (ISteamMasterServerUpdater* updater = SteamMasterServerUpdater()) {
        const int count = updater->GetNumMasterServers();
        kvl::log_inf << "SteamMasterServerUpdater num masterservers : " << count << "\n" << std::flush;
        for (int i = count - 1; i >= 0; --i) {
            char address[256] = {};
            updater->GetMasterServerAddress(i, address, int(sizeof address));
            kvl::log_inf << "SteamMasterServerUpdater : " << address << "\n" << std::flush;
        }
        updater->SetActive(true);
    }
    if (ISteamGameServer* server = SteamGameServer())
        server->LogOn();
    _details = ServerDetails{};
    _players.clear();
    _started = true;
    return true;
}

void SteamGameServerHandler::stop() {
    kvl::log_inf << "SteamGameServerHandler::stop()\n" << std::flush;
    if (_started) {
        if (ISteamMasterServerUpdater* updater = SteamMasterServerUpdater())
            updater->SetActive(false);
        if (ISteamGameServer* server = SteamGameServer())
            server->LogOff();
        SteamGameServer_Shutdown();
    }
    _started = false;
    _connected_to_backend = false;
    _secure = false;
    notify_status();
}

void SteamGameServerHandler::notify_status() {
    if (!_status_callback.can_deref())
        return;
    bool is_function = false;
    {
        lua_State* L = _status_callback.state();
        kvl::script::StackGuard guard(L);
        _status_callback.deref(L);
        is_function = lua_isfunction(L, -1);
    }
    if (!is_function)
        return;
    const bool connected = _connected_to_backend, secure = _secure;
    call_stored_callback(_status_callback, [connected, secure](lua_State* L) {
        lua_pushboolean(L, connected);
        lua_pushboolean(L, secure);
    });
}

void SteamGameServerHandler::on_steamservers_connected() {
    kvl::log_inf << "zq::SteamGameServerHandler::on_steamservers_connected_callback" << "\n" << std::flush;
}

void SteamGameServerHandler::on_steamservers_disconnected(int32_t result) {
    kvl::log_inf << "zq::SteamGameServerHandler::on_steamservers_disconnected_callback" << ", result : " << result
                 << "\n"
                 << std::flush;
    _connected_to_backend = false;
    notify_status();
}

void SteamGameServerHandler::on_policy_response(uint8_t secure) {
    kvl::log_inf << "zq::SteamGameServerHandler::on_policy_response_callback" << ", is secure : " << int(secure)
                 << ", ip : " << ip() << "\n"
                 << std::flush;
    _connected_to_backend = true;
    _secure = secure == 1;
    ISteamGameServer* server = SteamGameServer();
    ISteamNetworking* networking = SteamGameServerNetworking();
    P2PSessionState_t state;
    if (server && networking && networking->GetP2PSessionState(server->GetSteamID(), &state))
        kvl::log_inf << "zq::SteamGameServerHandler::on_policy_response_callback" << " : " << dotted(state.remote_ip)
                     << ":" << state.remote_port << "\n"
                     << std::flush;
    notify_status();
}

std::string SteamGameServerHandler::GetSteamID() {
    ISteamGameServer* server = SteamGameServer();
    if (!_started || !server) {
        kvl::log_wrn << "SteamGameServerHandler::GetSteamID() Cannot retrieve steam id from gameserver that isn't "
                        "started.\n"
                     << std::flush;
        return steam_id_to_string(0);
    }
    return steam_id_to_string(server->GetSteamID());
}

std::string SteamGameServerHandler::ip() {
    ISteamGameServer* server = SteamGameServer();
    return dotted(server ? server->GetPublicIP() : 0);
}

void SteamGameServerHandler::update() {
    if (_started)
        update_server_details();
}

void SteamGameServerHandler::update_server_details() {
    if (!_connected_to_backend)
        kvl::log_wrn << "SteamGameServerHandler::update_server_details() _connected_to_backend = false.\n"
                     << std::flush;
    ISteamMasterServerUpdater* updater = SteamMasterServerUpdater();
    if (!updater) {
        kvl::log_wrn << "zq::SteamGameServerHandler::update_server_details"
                     << " - Steam is not initialized, no operation done!\n"
                     << std::flush;
        return;
    }
    const ServerDetails& d = _details;
    updater->SetBasicServerData(7, true, "255", d.game_name.c_str(),
                                uint16_t(std::clamp(d.max_num_players, 0, 65535)), d.password_protected != 0,
                                d.game_description.c_str());
    ISteamGameServer* server = SteamGameServer();
    if (!server)
        return;
    server->UpdateServerStatus(int(_players.size()), d.max_num_players, d.current_num_bots, d.server_name.c_str(),
                               "", d.map_name.c_str());
    for (Player& player : _players) {
        if (server->BUpdateUserDetails(player.id, player.name.c_str(), player.score) ||
            player.failed_updates >= MAX_UPDATE_FAILURE_LINES)
            continue;
        ++player.failed_updates;
        kvl::log_err << "zq::SteamGameServerHandler::update_server_details" << " : update userdata for id("
                     << steam_id_to_string(player.id) << ") failed!\n"
                     << std::flush;
    }
}

bool SteamGameServerHandler::add_player(uint64_t id, const std::string& name, uint32_t score) {
    for (const Player& player : _players)
        if (player.id == id)
            return false;
    _players.push_back({id, name, score, 0});
    return true;
}

bool SteamGameServerHandler::remove_player(uint64_t id) {
    auto it = std::find_if(_players.begin(), _players.end(), [id](const Player& p) { return p.id == id; });
    if (it == _players.end()) {
        kvl::log_err << "zq::SteamGameServerHandler::remove_player" << " : player(" << steam_id_to_string(id)
                     << ") NOT found!\n"
                     << std::flush;
        return false;
    }
    kvl::log_inf << "zq::SteamGameServerHandler::remove_player" << " : player(" << steam_id_to_string(id) << ", "
                 << it->name << ")\n"
                 << std::flush;
    _players.erase(it);
    return true;
}

namespace gs_stubs {

SteamGameServerHandler& self(lua_State* L, const char* method) { return self_of<SteamGameServerHandler>(L, method); }

int arguments(lua_State* L) { return lua_gettop(L) > 1 ? lua_gettop(L) - 1 : 0; }

int status(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "status");
    lua_pushboolean(L, handler.started());
    lua_pushboolean(L, handler.connected_to_backend());
    return 2;
}

int start(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "start");
    return kvl::script::push_bool(L, handler.start(L, 2));
}

int id(lua_State* L) { return kvl::script::push_text(L, self(L, "id").GetSteamID()); }

int ip(lua_State* L) {
    self(L, "ip");
    return kvl::script::push_text(L, SteamGameServerHandler::ip());
}

int clear_game_data(lua_State* L) {
    self(L, "clear_game_data");
    if (ISteamMasterServerUpdater* updater = SteamMasterServerUpdater())
        updater->ClearAllKeyValues();
    return 0;
}

int set_game_data(lua_State* L) {
    self(L, "set_game_data");
    ISteamMasterServerUpdater* updater = SteamMasterServerUpdater();
    if (!updater) {
        kvl::log_wrn << "zq::SteamGameServerHandler::set_game_data" << " - Steam is not initialized, no operation done!\n"
                     << std::flush;
        return 0;
    }
    const int count = arguments(L);
    if (count == 1 && lua_type(L, 2) == LUA_TSTRING) {
        const std::string key = lua_tostring(L, 2);
        updater->SetKeyValue(key.c_str(), "");
        kvl::log_inf << "zq::SteamGameServerHandler::set_game_data" << " - Deleting GAME data : " << key
                     << " (setting to empty string)\n"
                     << std::flush;
    } else if (count == 1 && lua_type(L, 2) == LUA_TTABLE) {
        for (auto& [key, value] : kvl::ScriptRef(L, 2).to_string_map())
            set_game_data_pair(updater, key, value);
    } else if (count >= 2 && count % 2 == 0) {
        for (int i = 2; i <= count; i += 2)
            set_game_data_pair(updater, kvl::script::string_at(L, i), kvl::script::string_at(L, i + 1));
    }
    return 0;
}

int set_server_details(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "set_server_details");
    if (lua_type(L, 2) != LUA_TTABLE) {
        kvl::log_err << "zq::SteamGameServerHandler::set_server_details" << ", expected table aborting!\n"
                     << std::flush;
        return 0;
    }
    // Every number is checked before anything is stored.
    SteamGameServerHandler::ServerDetails d = handler.server_details();
    const char* call = "SteamGameServerHandler:set_server_details";
    d.game_name = table_text(L, 2, "game_name", d.game_name);
    d.game_description = table_text(L, 2, "game_description", d.game_description);
    d.map_name = table_text(L, 2, "map_name", d.map_name);
    d.password = table_text(L, 2, "password", d.password);
    d.server_name = table_text(L, 2, "server_name", d.server_name);
    d.max_num_players = table_integer(L, 2, "max_num_players", call, d.max_num_players);
    d.password_protected = table_integer(L, 2, "password_protected", call, d.password_protected);
    d.current_num_players = table_integer(L, 2, "current_num_players", call, d.current_num_players);
    d.current_num_bots = table_integer(L, 2, "current_num_bots", call, d.current_num_bots);
    handler.server_details() = d;
    return 0;
}

int setup_callbacks(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "setup_callbacks");
    if (arguments(L) >= 1)
        handler.status_callback().set(L, 2);
    return 0;
}

int update(lua_State* L) {
    self(L, "update").update();
    return 0;
}

int update_server_details(lua_State* L) {
    self(L, "update_server_details").update_server_details();
    return 0;
}

int players(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "players");
    lua_createtable(L, 0, int(handler.players().size()));
    for (auto& player : handler.players()) {
        lua_pushstring(L, steam_id_to_string(player.id).c_str());
        lua_pushstring(L, player.name.c_str());
        lua_rawset(L, -3);
    }
    return 1;
}

int add_player(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "add_player");
    const int count = arguments(L);
    uint64_t id = 0;
    if (count == 0) {
        kvl::log_err << "zq::SteamGameServerHandler::add_player" << " : invalid num args\n" << std::flush;
        return 0;
    }
    if (lua_type(L, 2) != LUA_TSTRING || !kvl::network::parse_steam_id(lua_tostring(L, 2), id)) {
        kvl::log_err << "zq::SteamGameServerHandler::add_player" << " : first argument is not a SteamId\n"
                     << std::flush;
        return 0;
    }
    for (auto& player : handler.players())
        if (player.id == id)
            return 0;
    const std::string name = count >= 2 && lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "";
    uint32_t score = 0;
    if (count >= 3 && lua_type(L, 4) == LUA_TNUMBER)
        score = uint32_t(integer_argument(L, 4, 3, "SteamGameServerHandler:add_player", "score"));
    kvl::log_inf << "zq::SteamGameServerHandler::add_player" << " : adding player(" << lua_tostring(L, 2) << ")\n"
                 << std::flush;
    handler.add_player(id, name, score);
    return 0;
}

int remove_player(lua_State* L) {
    SteamGameServerHandler& handler = self(L, "remove_player");
    const std::string text = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    uint64_t id = 0;
    if (!kvl::network::parse_steam_id(text.c_str(), id)) {
        kvl::log_err << "zq::SteamGameServerHandler::script_remove_player" << " : provided id(" << text
                     << ") is not a SteamId\n"
                     << std::flush;
        return 0;
    }
    handler.remove_player(id);
    return 0;
}

} // namespace gs_stubs

void SteamGameServerHandler::register_script_methods(kvl::script::ClassBinding<SteamGameServerHandler>& binding) {
    binding.function("status", kvl::lua_guarded<gs_stubs::status>);
    binding.function("start", kvl::lua_guarded<gs_stubs::start>);
    binding.method<&SteamGameServerHandler::stop>("stop");
    binding.function("id", kvl::lua_guarded<gs_stubs::id>);
    binding.function("ip", kvl::lua_guarded<gs_stubs::ip>);
    binding.function("clear_game_data", kvl::lua_guarded<gs_stubs::clear_game_data>);
    binding.function("set_game_data", kvl::lua_guarded<gs_stubs::set_game_data>);
    binding.function("set_server_details", kvl::lua_guarded<gs_stubs::set_server_details>);
    binding.function("setup_callbacks", kvl::lua_guarded<gs_stubs::setup_callbacks>);
    binding.function("update", kvl::lua_guarded<gs_stubs::update>);
    binding.function("players", kvl::lua_guarded<gs_stubs::players>);
    binding.function("add_player", kvl::lua_guarded<gs_stubs::add_player>);
    binding.function("remove_player", kvl::lua_guarded<gs_stubs::remove_player>);
    binding.function("update_server_details", kvl::lua_guarded<gs_stubs::update_server_details>);
}

} // namespace zq
