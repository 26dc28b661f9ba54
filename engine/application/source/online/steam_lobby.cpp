#include "online/steam_lobby.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"
#include "online/steam_lobby_handler.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/network/ip_address.h"
#include "korvelx/utility/log.h"

#include <strings.h>

namespace zq {

int32_t lobby_type_of_word(const std::string& word) {
    if (strcasecmp(word.c_str(), "friend") == 0)
        return kLobbyTypeFriend;
    if (strcasecmp(word.c_str(), "invisible") == 0)
        return kLobbyTypeInvisible;
    return kLobbyTypePublic;
}

const char* lobby_type_word(int32_t type) {
    switch (type) {
    case kLobbyTypeFriend: return "friend";
    case kLobbyTypeInvisible: return "invisible";
    default: return "public";
    }
}

namespace {

uint64_t view_lobby_owner(uint64_t lobby) {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    return matchmaking ? matchmaking->GetLobbyOwner(lobby) : 0;
}

std::string view_persona_name(uint64_t user) {
    ISteamFriends* friends = SteamFriends();
    const char* name = friends ? friends->GetFriendPersonaName(user) : nullptr;
    return name ? name : "";
}

uint64_t view_own_id() {
    ISteamUser* user = SteamUser();
    return user ? user->GetSteamID() : 0;
}

} // namespace

ScriptSteamLobby::~ScriptSteamLobby() {
    *_alive = false;
    if (_registered)
        SteamAPI_UnregisterCallback(this, LobbyDataUpdate_t::k_iCallback);
}

int32_t ScriptSteamLobby::member_limit() {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    return matchmaking ? matchmaking->GetLobbyMemberLimit(_lobby) : 0;
}

int32_t ScriptSteamLobby::num_members() {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    return matchmaking ? matchmaking->GetNumLobbyMembers(_lobby) : 0;
}

std::string ScriptSteamLobby::key_value(const std::string& key) {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const char* value = matchmaking ? matchmaking->GetLobbyData(_lobby, key.c_str()) : nullptr;
    if (value && *value)
        return value;
    if (_data_arrived)
        return "value_missing";
    if (_registered)
        SteamAPI_UnregisterCallback(this, LobbyDataUpdate_t::k_iCallback);
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallback(this, LobbyDataUpdate_t::k_iCallback, [this, alive](const void* record) {
        auto held = alive.lock();
        if (held && *held && static_cast<const LobbyDataUpdate_t*>(record)->lobby == _lobby)
            _data_arrived = true;
    });
    _registered = true;
    if (matchmaking)
        matchmaking->RequestLobbyData(_lobby);
    return "value_pending";
}

std::string ScriptSteamLobby::id() { return steam_id_to_string(_lobby); }
std::string ScriptSteamLobby::owners_name() { return view_persona_name(view_lobby_owner(_lobby)); }
std::string ScriptSteamLobby::owners_id() { return steam_id_to_string(view_lobby_owner(_lobby)); }
bool ScriptSteamLobby::owned() { return view_lobby_owner(_lobby) == view_own_id(); }

std::string ScriptSteamLobby::text() {
    return std::string("Lobby( owned (") + (owned() ? "1" : "0") + "), owner ( " + owners_name() + " )";
}

namespace lobby_stubs {

int key_value(lua_State* L) {
    ScriptSteamLobby& self = self_of<ScriptSteamLobby>(L, "key_value");
    if (lua_type(L, 2) != LUA_TSTRING)
        return kvl::script::push_text(L, "");
    return kvl::script::push_text(L, self.key_value(lua_tostring(L, 2)));
}

int server_details(lua_State* L) {
    ScriptSteamLobby& self = self_of<ScriptSteamLobby>(L, "server_details");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    uint32_t ip = 0;
    uint16_t port = 0;
    uint64_t server = 0;
    if (!matchmaking || !matchmaking->GetLobbyGameServer(self.lobby(), &ip, &port, &server))
        return 0;
    lua_pushboolean(L, 1);
    const std::string address = kvl::SocketAddress(kvl::IpAddress(ip), port).to_string();
    lua_pushlstring(L, address.data(), address.size());
    return 2;
}

// Lobby views are read-only: the method is there for scripts that call it,
// and refuses.
int set_key_value(lua_State* L) {
    self_of<ScriptSteamLobby>(L, "set_key_value");
    kvl::log_err << "ScriptSteamLobby::set_key_value : a lobby view cannot write the lobby's data\n" << std::flush;
    return kvl::script::push_bool(L, false);
}

int text(lua_State* L) { return kvl::script::push_text(L, self_of<ScriptSteamLobby>(L, "tostring").text()); }

} // namespace lobby_stubs

void ScriptSteamLobby::register_script_methods(kvl::script::ClassBinding<ScriptSteamLobby>& binding) {
    binding.method<&ScriptSteamLobby::member_limit>("member_limit");
    binding.method<&ScriptSteamLobby::num_members>("num_members");
    binding.function("key_value", kvl::lua_guarded<lobby_stubs::key_value>);
    binding.method<&ScriptSteamLobby::id>("id");
    binding.function("server_details", kvl::lua_guarded<lobby_stubs::server_details>);
    binding.method<&ScriptSteamLobby::owners_name>("owners_name");
    binding.method<&ScriptSteamLobby::owners_id>("owners_id");
    binding.method<&ScriptSteamLobby::owned>("owned");
    binding.function("set_key_value", kvl::lua_guarded<lobby_stubs::set_key_value>);
    binding.function("__tostring", kvl::lua_guarded<lobby_stubs::text>);
    binding.function("tostring", kvl::lua_guarded<lobby_stubs::text>);
}

// Creation.

SteamLobbyCreationHandler::~SteamLobbyCreationHandler() {
    *_alive = false;
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    _result_callback.release();
}

bool SteamLobbyCreationHandler::set_result_callback(lua_State* L, int index) {
    return store_callback(L, index, _result_callback);
}

bool SteamLobbyCreationHandler::activate() {
    kvl::log_inf << "LobbyCreationHandler::activate( " << (_active ? "ACTIVE" : "NOT ACTIVE") << " )\n"
                 << std::flush;
    if (_active)
        return false;
    _active = true;
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    _call = matchmaking ? matchmaking->CreateLobby(_lobby_type, _member_limit == -1 ? 10 : _member_limit) : 0;
    if (_call) {
        std::weak_ptr<bool> alive = _alive;
        SteamAPI_RegisterCallResult(this, _call, [this, alive](const void* record, bool io_failure) {
            auto held = alive.lock();
            if (held && *held)
                on_lobby_created(*static_cast<const LobbyCreated_t*>(record), io_failure);
        });
    } else {
        // Refused at once (no layer, a limit out of range): no answer comes,
        // and the handler must not stay busy for ever.
        reset();
        return false;
    }
    return true;
}

void SteamLobbyCreationHandler::reset() {
    _active = false;
    _member_limit = -1;
    _lobby_type = kLobbyTypePublic;
}

void SteamLobbyCreationHandler::on_lobby_created(const LobbyCreated_t& answer, bool io_failure) {
    _call = 0;
    const int32_t type = _lobby_type;
    reset();
    const bool created = answer.result == 1 && !io_failure;
    if (!_result_callback.can_deref()) {
        // Nobody takes the lobby: leave it rather than stay a ghost member.
        if (created)
            if (ISteamMatchmaking* matchmaking = SteamMatchmaking())
                matchmaking->LeaveLobby(answer.lobby);
        return;
    }
    const char* word = result_word(answer.result, io_failure);
    ScriptSteamLobbyHandler* handler = nullptr;
    if (created) {
        handler = new ScriptSteamLobbyHandler(answer.lobby);
        handler->apply_lobby_type(type);
    }
    kvl::log_inf << "[STEAM] SteamLobbyCreationHandler::on_lobby_created_cb( " << word << " )\n" << std::flush;
    call_stored_callback(_result_callback, [word, handler](lua_State* L) {
        lua_pushstring(L, word);
        if (handler)
            handler->push(L);
        else
            lua_pushnil(L);
    });
}

// Joining.

SteamLobbyJoinHandler::~SteamLobbyJoinHandler() {
    *_alive = false;
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    _result_callback.release();
}

void SteamLobbyJoinHandler::set_lobby_id(uint64_t lobby) {
    _lobby = lobby;
    _valid = steam_id_is_lobby(lobby);
}

bool SteamLobbyJoinHandler::set_result_callback(lua_State* L, int index) {
    return store_callback(L, index, _result_callback);
}

bool SteamLobbyJoinHandler::activate() {
    if (_active || !_valid)
        return false;
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    _call = matchmaking ? matchmaking->JoinLobby(_lobby) : 0;
    if (!_call)
        return false;
    _active = true;
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallResult(this, _call, [this, alive](const void* record, bool io_failure) {
        auto held = alive.lock();
        if (held && *held)
            on_lobby_entered(*static_cast<const LobbyEnter_t*>(record), io_failure);
    });
    return true;
}

void SteamLobbyJoinHandler::on_lobby_entered(const LobbyEnter_t& answer, bool io_failure) {
    _call = 0;
    _active = false;
    _valid = false;
    const bool entered = answer.response == 1 && !io_failure;
    if (!_result_callback.can_deref()) {
        if (entered)
            if (ISteamMatchmaking* matchmaking = SteamMatchmaking())
                matchmaking->LeaveLobby(_lobby);
        return;
    }
    const char* word = lobby_enter_word(int32_t(answer.response), io_failure);
    ScriptSteamLobbyHandler* handler = nullptr;
    if (entered) {
        handler = new ScriptSteamLobbyHandler(_lobby);
        handler->read_lobby_type();
    }
    kvl::log_inf << "[STEAM] SteamLobbyCreationHandler::on_lobby_entered_callback( " << word << " )\n"
                 << std::flush;
    call_stored_callback(_result_callback, [word, handler](lua_State* L) {
        lua_pushstring(L, word);
        if (handler)
            handler->push(L);
        else
            lua_pushnil(L);
    });
}

} // namespace zq
