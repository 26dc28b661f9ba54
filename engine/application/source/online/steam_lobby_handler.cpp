#include "online/steam_lobby_handler.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"
#include "online/steam_id_script.h"
#include "online/steam_lobby.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/utf8.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zq {

namespace {

uint64_t handler_own_id() {
    ISteamUser* user = SteamUser();
    return user ? user->GetSteamID() : 0;
}

uint64_t handler_lobby_owner(uint64_t lobby) {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    return matchmaking ? matchmaking->GetLobbyOwner(lobby) : 0;
}

void push_string_map(lua_State* L, const std::map<std::string, std::string>& map) {
    lua_createtable(L, 0, int(map.size()));
    for (const auto& [key, value] : map) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}

} // namespace

std::map<std::string, std::string> lobby_data_map(uint64_t lobby, const char* failure_prefix) {
    std::map<std::string, std::string> map;
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const int count = matchmaking ? matchmaking->GetLobbyDataCount(lobby) : 0;
    for (int i = 0; i < count; ++i) {
        char key[64] = {};
        char value[64] = {};
        if (matchmaking->GetLobbyDataByIndex(lobby, i, key, sizeof key, value, sizeof value))
            map[key] = value;
        else
            kvl::log_inf << failure_prefix << key << " )\n" << std::flush;
    }
    return map;
}

// The lobby's registrations.

template <class Owner>
SteamLobbyHandler<Owner>::~SteamLobbyHandler() {
    *_alive = false;
    if (_registered)
        for (int id : {LobbyChatMsg_t::k_iCallback, LobbyChatUpdate_t::k_iCallback, LobbyDataUpdate_t::k_iCallback,
                       LobbyKicked_t::k_iCallback})
            SteamAPI_UnregisterCallback(this, id);
}

template <class Owner>
void SteamLobbyHandler<Owner>::set_lobby(uint64_t lobby) {
    _lobby = lobby;
    _lobby_valid = steam_id_is_lobby(lobby);
    if (_lobby_valid)
        _owner_flag = handler_lobby_owner(lobby) == handler_own_id();
}

template <class Owner>
void SteamLobbyHandler<Owner>::setup(uint64_t lobby) {
    set_lobby(lobby);
    if (!_lobby_valid || _registered)
        return;
    _registered = true;
    std::weak_ptr<bool> alive = _alive;
    auto live = [alive] {
        auto held = alive.lock();
        return held && *held;
    };
    SteamAPI_RegisterCallback(this, LobbyChatMsg_t::k_iCallback, [this, live](const void* record) {
        if (live())
            on_message(*static_cast<const LobbyChatMsg_t*>(record));
    });
    SteamAPI_RegisterCallback(this, LobbyChatUpdate_t::k_iCallback, [this, live](const void* record) {
        if (live())
            on_user_status_change(*static_cast<const LobbyChatUpdate_t*>(record));
    });
    SteamAPI_RegisterCallback(this, LobbyDataUpdate_t::k_iCallback, [this, live](const void* record) {
        if (live())
            on_lobby_data_update(*static_cast<const LobbyDataUpdate_t*>(record));
    });
    SteamAPI_RegisterCallback(this, LobbyKicked_t::k_iCallback, [this, live](const void* record) {
        if (live())
            on_lobby_kicked(*static_cast<const LobbyKicked_t*>(record));
    });
    on_lobby_data_change(_lobby);
}

// Each handler below calls a script last: the script may release the owner.
template <class Owner>
void SteamLobbyHandler<Owner>::on_lobby_data_change(uint64_t lobby) {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    if (!matchmaking || matchmaking->GetLobbyDataCount(lobby) == 0)
        return;
    const auto map = lobby_data_map(
        lobby, "[ SteamLobbyHandler<HANDLER>::on_lobby_data_change( .. ) ] Invalid lobby data for key ( ");
    call_checked_callback(
        _owner->data_callback(), "zq::ScriptSteamLobbyHandler::on_data_update",
        [&map](lua_State* L) { push_string_map(L, map); }, " Data( ) lost!");
}

template <class Owner>
void SteamLobbyHandler<Owner>::on_message(const LobbyChatMsg_t& message) {
    if (message.lobby != _lobby)
        return;
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    if (!matchmaking)
        return;
    char bytes[256] = {};
    uint64_t sender = 0;
    int entry_type = 0;
    const int fetched =
        matchmaking->GetLobbyChatEntry(_lobby, int(message.chat_id), &sender, bytes, sizeof bytes, &entry_type);
    if (fetched <= 0)
        return;
    char id[64] = {};
    if (!steam_id_to_text(sender, id))
        return;
    // The text ends at its first zero byte, or with the bytes fetched.
    const size_t length = strnlen(bytes, size_t(std::min<int>(fetched, int(sizeof bytes))));
    const std::string text = std::string(id) + ":" + std::string(bytes, length);
    call_checked_callback(
        _owner->message_callback(), "zq::ScriptSteamLobbyHandler::on_message",
        [&text](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); }, " Data( ) lost!");
}

template <class Owner>
void SteamLobbyHandler<Owner>::on_user_status_change(const LobbyChatUpdate_t& update) {
    if (update.lobby != _lobby)
        return;
    const char* word = "invalid";
    if (update.state & (2 | 4 | 8 | 16)) {
        word = "left";
        if (!_owner_flag && handler_lobby_owner(_lobby) == handler_own_id()) {
            _owner_flag = true;
            word = "left_become_owner";
        }
    }
    switch (update.state) {
    case 1: word = "entered"; break;
    case 8: word = "kicked"; break;
    case 16: word = "banned"; break;
    default: break;
    }
    char id[64] = {};
    if (!steam_id_to_text(update.changed, id))
        return;
    const std::string text = std::string(id) + ":" + word;
    call_checked_callback(
        _owner->status_callback(), "zq::ScriptSteamLobbyHandler::on_user_status_change",
        [&text](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); }, " Data( ) lost!");
}

template <class Owner>
void SteamLobbyHandler<Owner>::on_lobby_data_update(const LobbyDataUpdate_t& update) {
    if (update.lobby != _lobby)
        return;
    if (update.member == update.lobby)
        on_lobby_data_change(update.lobby);
    else
        on_member_update(update.member);
}

template <class Owner>
void SteamLobbyHandler<Owner>::on_member_update(uint64_t member) {
    const std::string text = steam_id_to_string(member);
    call_checked_callback(
        _owner->data_callback(), "zq::ScriptSteamLobbyHandler::on_member_update",
        [&text](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); }, " Data( ) lost!");
}

template <class Owner>
void SteamLobbyHandler<Owner>::on_lobby_kicked(const LobbyKicked_t& kick) {
    if (kick.lobby != _lobby)
        return;
    char id[64] = {};
    if (!steam_id_to_text(handler_own_id(), id))
        return;
    const std::string text = std::string(id) + ":lost_steam_connection";
    call_checked_callback(
        _owner->status_callback(), "zq::ScriptSteamLobbyHandler::on_user_status_change",
        [&text](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); }, " Data( ) lost!");
}

template class SteamLobbyHandler<ScriptSteamLobbyHandler>;

// The script's handler.

ScriptSteamLobbyHandler::ScriptSteamLobbyHandler(uint64_t lobby) : _lobby(lobby) {}

ScriptSteamLobbyHandler::~ScriptSteamLobbyHandler() {
    kvl::log_inf << "~ScriptLobbyHandler()\n" << std::flush;
    clear_callbacks();
}

void ScriptSteamLobbyHandler::on_script_release() {
    kvl::log_inf << "[ScriptLobbyHandler RELEASED]\n" << std::flush;
    if (_joined)
        leave_lobby();
    delete this;
}

void ScriptSteamLobbyHandler::clear_callbacks() {
    _status_callback.release();
    _data_callback.release();
    _message_callback.release();
}

void ScriptSteamLobbyHandler::apply_lobby_type(int32_t type) {
    _lobby_type = type;
    const char* word = lobby_type_word(type);
    kvl::log_inf << "[ STEAM ENGINE ] Setting lobby type(will trigger change), new type : " << word << "\n"
                 << std::flush;
    if (ISteamMatchmaking* matchmaking = SteamMatchmaking()) {
        matchmaking->SetLobbyType(_lobby, type);
        matchmaking->SetLobbyData(_lobby, "lobby_type", word);
    }
}

void ScriptSteamLobbyHandler::read_lobby_type() {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const char* text = matchmaking ? matchmaking->GetLobbyData(_lobby, "lobby_type") : nullptr;
    _lobby_type = lobby_type_of_word(text ? text : "");
}

std::string ScriptSteamLobbyHandler::lobby_type() {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const char* found = matchmaking ? matchmaking->GetLobbyData(_lobby, "lobby_type") : nullptr;
    const std::string text = found ? found : "";
    const int32_t type = lobby_type_of_word(text);
    if (type != _lobby_type) {
        kvl::log_inf << "[ STEAM ] Lobby type out of sync was : " << text << "\n" << std::flush;
        apply_lobby_type(type);
    }
    return lobby_type_word(_lobby_type);
}

void ScriptSteamLobbyHandler::leave_lobby() {
    ISteamFriends* friends = SteamFriends();
    const char* name = friends ? friends->GetPersonaName() : nullptr;
    kvl::log_inf << (name ? kvl::truncate_utf8(name, 40) : std::string()) << " is leaving LOBBY\n" << std::flush;
    clear_callbacks();
    _joined = false;
    if (ISteamMatchmaking* matchmaking = SteamMatchmaking())
        matchmaking->LeaveLobby(_lobby);
}

namespace lobby_handler_stubs {

using Handler = ScriptSteamLobbyHandler;

int argument_count(lua_State* L) { return lua_gettop(L) > 1 ? lua_gettop(L) - 1 : 0; }

// A string or a number, as text; anything else is refused.
bool text_argument(lua_State* L, int index, std::string& text) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    size_t length = 0;
    const char* bytes = lua_tolstring(L, index, &length);
    text.assign(bytes, length);
    return true;
}

// The pairs from the second argument on: false, and nothing read, when any
// is neither a string nor a number.
bool pair_arguments(lua_State* L, std::vector<std::pair<std::string, std::string>>& pairs) {
    const int top = lua_gettop(L);
    for (int i = 2; i + 1 <= top; i += 2) {
        std::string key, value;
        if (!text_argument(L, i, key) || !text_argument(L, i + 1, value))
            return false;
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// Every pair of the table as texts; what is no text becomes the empty text.
std::map<std::string, std::string> table_map(lua_State* L, int index) {
    std::map<std::string, std::string> map;
    const int table = kvl::script::absolute_index(L, index);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        // A copy of the key: converting it in place would derail lua_next.
        lua_pushvalue(L, -2);
        map[kvl::script::string_at(L, -1)] = kvl::script::string_at(L, -2);
        lua_pop(L, 2);
    }
    return map;
}

int id(lua_State* L) { return kvl::script::push_text(L, steam_id_to_string(self_of<Handler>(L, "id").lobby())); }

int setup_callbacks(lua_State* L) {
    Handler& self = self_of<Handler>(L, "setup_callbacks");
    if (argument_count(L) != 3)
        return kvl::script::push_bool(L, false);
    self.status_callback().set(L, 2);
    self.data_callback().set(L, 3);
    self.message_callback().set(L, 4);
    self.callbacks().setup(self.lobby());
    return kvl::script::push_bool(L, true);
}

int owned(lua_State* L) {
    Handler& self = self_of<Handler>(L, "owned");
    return kvl::script::push_bool(L, handler_lobby_owner(self.lobby()) == handler_own_id());
}

int get_lobby_data(lua_State* L) {
    Handler& self = self_of<Handler>(L, "get_lobby_data");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const int count = argument_count(L);
    if (!matchmaking) {
        lua_pushnil(L);
        return 1;
    }
    if (count == 0) {
        if (matchmaking->GetLobbyDataCount(self.lobby()) == 0) {
            lua_pushnil(L);
            return 1;
        }
        push_string_map(L, lobby_data_map(self.lobby(),
                                          "[ SteamLobbyHandler::get_lobby_data( ... ) ] Invalid lobby data for key ( "));
        return 1;
    }
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (count == 1)
            return kvl::script::push_text(L, matchmaking->GetLobbyData(self.lobby(), lua_tostring(L, 2)));
        std::map<std::string, std::string> map;
        for (int i = 2; i <= lua_gettop(L); ++i) {
            if (lua_type(L, i) != LUA_TSTRING) {
                kvl::log_inf << "[STEAM] SteamLobbyHandler::get_lobby_data( ... ) Invalid input, expected string.\n"
                             << std::flush;
                continue;
            }
            const std::string key = lua_tostring(L, i);
            map[key] = matchmaking->GetLobbyData(self.lobby(), key.c_str());
        }
        push_string_map(L, map);
        return 1;
    }
    if (lua_istable(L, 2)) {
        auto map = table_map(L, 2);
        for (auto& [key, value] : map)
            value = matchmaking->GetLobbyData(self.lobby(), key.c_str());
        push_string_map(L, map);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int set_lobby_data(lua_State* L) {
    Handler& self = self_of<Handler>(L, "set_lobby_data");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const int count = argument_count(L);
    if (!matchmaking)
        return kvl::script::push_bool(L, false);
    if (count == 1 && lua_type(L, 2) == LUA_TSTRING)
        return kvl::script::push_bool(L, matchmaking->DeleteLobbyData(self.lobby(), lua_tostring(L, 2)));
    bool result = true;
    if (count == 1 && lua_istable(L, 2)) {
        for (const auto& [key, value] : table_map(L, 2))
            result = matchmaking->SetLobbyData(self.lobby(), key.c_str(), value.c_str()) && result;
        return kvl::script::push_bool(L, result);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (count == 0 || count % 2 != 0 || !pair_arguments(L, pairs))
        return kvl::script::push_bool(L, false);
    for (const auto& [key, value] : pairs)
        result = matchmaking->SetLobbyData(self.lobby(), key.c_str(), value.c_str()) && result;
    return kvl::script::push_bool(L, result);
}

int delete_lobby_data(lua_State* L) {
    Handler& self = self_of<Handler>(L, "delete_lobby_data");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    if (lua_type(L, 2) != LUA_TSTRING || !matchmaking)
        return kvl::script::push_bool(L, false);
    return kvl::script::push_bool(L, matchmaking->DeleteLobbyData(self.lobby(), lua_tostring(L, 2)));
}

int set_member_data(lua_State* L) {
    Handler& self = self_of<Handler>(L, "set_member_data");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const int count = argument_count(L);
    if (!matchmaking)
        return kvl::script::push_bool(L, false);
    if (count == 1 && lua_istable(L, 2)) {
        for (const auto& [key, value] : table_map(L, 2))
            matchmaking->SetLobbyMemberData(self.lobby(), key.c_str(), value.c_str());
        return kvl::script::push_bool(L, true);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (count == 0 || count % 2 != 0 || !pair_arguments(L, pairs))
        return kvl::script::push_bool(L, false);
    for (const auto& [key, value] : pairs)
        matchmaking->SetLobbyMemberData(self.lobby(), key.c_str(), value.c_str());
    return kvl::script::push_bool(L, true);
}

int get_member_data(lua_State* L) {
    Handler& self = self_of<Handler>(L, "get_member_data");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const int count = argument_count(L);
    std::map<std::string, std::string> result;
    uint64_t member = 0;
    if (count < 2) {
        kvl::log_err << "[STEAM] Wrong number of arguments provided should be atleast 2\n" << std::flush;
    } else if (lua_type(L, 2) != LUA_TSTRING) {
        kvl::log_err << "[STEAM] Wrong type of first argument provided, should be string (member id)\n" << std::flush;
    } else if (!steam_id_from_text(lua_tostring(L, 2), member)) {
        kvl::log_err << "[STEAM] Invalid member id provided \n" << std::flush;
    } else if (matchmaking && count == 2 && lua_istable(L, 3)) {
        result = table_map(L, 3);
        for (auto& [key, value] : result)
            value = matchmaking->GetLobbyMemberData(self.lobby(), member, key.c_str());
    } else if (matchmaking) {
        for (int i = 3; i <= lua_gettop(L); ++i) {
            if (lua_type(L, i) != LUA_TSTRING) {
                kvl::log_inf << "[STEAM] SteamLobbyHandler::get_member_data( ... ) Invalid input, expected string.\n"
                             << std::flush;
                continue;
            }
            const std::string key = lua_tostring(L, i);
            result[key] = matchmaking->GetLobbyMemberData(self.lobby(), member, key.c_str());
        }
    }
    push_string_map(L, result);
    return 1;
}

int get_latest_data(lua_State* L) {
    Handler& self = self_of<Handler>(L, "get_latest_data");
    self.callbacks().on_lobby_data_change(self.callbacks().lobby());
    return 0;
}

int set_lobby_type(lua_State* L) {
    Handler& self = self_of<Handler>(L, "set_lobby_type");
    std::string word;
    text_argument(L, 2, word);
    self.apply_lobby_type(lobby_type_of_word(word));
    return 0;
}

int publish(lua_State* L) {
    self_of<Handler>(L, "publish").apply_lobby_type(kLobbyTypePublic);
    return 0;
}

int member_limit(lua_State* L) {
    Handler& self = self_of<Handler>(L, "member_limit");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    lua_pushinteger(L, matchmaking ? matchmaking->GetLobbyMemberLimit(self.lobby()) : 0);
    return 1;
}

int set_member_limit(lua_State* L) {
    Handler& self = self_of<Handler>(L, "set_member_limit");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    // A non-number, and a number no limit can be, count as 0, which Steam refuses.
    int limit = 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const double value = lua_tonumber(L, 2);
        if (std::isfinite(value) && value > -2147483648.0 && value < 2147483648.0)
            limit = int(value);
    }
    return kvl::script::push_bool(L, matchmaking && matchmaking->SetLobbyMemberLimit(self.lobby(), limit));
}

int lobby_type(lua_State* L) { return kvl::script::push_text(L, self_of<Handler>(L, "lobby_type").lobby_type()); }

int lobby_members(lua_State* L) {
    Handler& self = self_of<Handler>(L, "lobby_members");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    ISteamFriends* friends = SteamFriends();
    std::map<std::string, std::string> members;
    const int count = matchmaking ? matchmaking->GetNumLobbyMembers(self.lobby()) : 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t member = matchmaking->GetLobbyMemberByIndex(self.lobby(), i);
        const char* name = friends ? friends->GetFriendPersonaName(member) : nullptr;
        if (name && *name)
            members[steam_id_to_string(member)] = name;
    }
    push_string_map(L, members);
    return 1;
}

// Each message is "key:value" and its zero byte.
int send_message(lua_State* L) {
    Handler& self = self_of<Handler>(L, "send_message");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    const int count = argument_count(L);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (count == 1 && lua_istable(L, 2)) {
        for (auto& pair : table_map(L, 2))
            pairs.push_back(pair);
    } else if (count == 0 || count % 2 != 0 || !pair_arguments(L, pairs)) {
        return kvl::script::push_bool(L, false);
    }
    if (!matchmaking)
        return kvl::script::push_bool(L, false);
    bool result = true;
    for (const auto& [key, value] : pairs) {
        const std::string message = key + ":" + value;
        result = matchmaking->SendLobbyChatMsg(self.lobby(), message.c_str(), int(message.size()) + 1) && result;
    }
    return kvl::script::push_bool(L, result);
}

int set_joinable(lua_State* L) {
    Handler& self = self_of<Handler>(L, "set_joinable");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    return kvl::script::push_bool(L, matchmaking && matchmaking->SetLobbyJoinable(self.lobby(), lua_toboolean(L, 2)));
}

int leave_lobby(lua_State* L) {
    self_of<Handler>(L, "leave_lobby").leave_lobby();
    return 0;
}

// "g", "i" and "v" of the server id, as the two server lines print them.
void log_server_line(const char* prefix, uint64_t server) {
    const uint32_t type = steam_id_type(server);
    kvl::log_inf << prefix << steam_id_to_string(server) << ", is GS( "
                 << int(type == kAccountTypeGameServer || type == kAccountTypeAnonymousGameServer) << " ), is IND( "
                 << int(type == 1) << " ), is VALID( " << int(kvl::network::steam_id_is_valid(server)) << " )\n"
                 << std::flush;
}

int publish_server_details(lua_State* L) {
    Handler& self = self_of<Handler>(L, "publish_server_details");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    if (!matchmaking || handler_lobby_owner(self.lobby()) != handler_own_id())
        return kvl::script::push_bool(L, false);
    std::string text;
    text_argument(L, 2, text);
    uint64_t server = 0;
    if (!steam_id_from_text(text.c_str(), server)) {
        kvl::log_err << "zq::ScriptSteamLobbyHandler::publish_server_details, Invalid SteamId!" << std::flush;
        return kvl::script::push_bool(L, false);
    }
    matchmaking->SetLobbyGameServer(self.lobby(), 0, 0, server);
    log_server_line("[publish_server_details] id : ", server);
    return kvl::script::push_bool(L, true);
}

int get_server_details(lua_State* L) {
    Handler& self = self_of<Handler>(L, "get_server_details");
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    uint32_t ip = 0;
    uint16_t port = 0;
    uint64_t server = 0;
    if (!matchmaking || !matchmaking->GetLobbyGameServer(self.lobby(), &ip, &port, &server))
        return kvl::script::push_bool(L, false);
    log_server_line("[get_server_details] id : ", server);
    lua_pushboolean(L, 1);
    (new ScriptSteamId(server))->push(L);
    (new ScriptSteamId(handler_lobby_owner(self.lobby())))->push(L);
    return 3;
}

} // namespace lobby_handler_stubs

void ScriptSteamLobbyHandler::register_script_methods(kvl::script::ClassBinding<ScriptSteamLobbyHandler>& binding) {
    namespace stubs = lobby_handler_stubs;
    binding.function("id", kvl::lua_guarded<stubs::id>);
    binding.function("setup_callbacks", kvl::lua_guarded<stubs::setup_callbacks>);
    binding.function("owned", kvl::lua_guarded<stubs::owned>);
    binding.function("get_lobby_data", kvl::lua_guarded<stubs::get_lobby_data>);
    binding.function("set_lobby_data", kvl::lua_guarded<stubs::set_lobby_data>);
    binding.function("delete_lobby_data", kvl::lua_guarded<stubs::delete_lobby_data>);
    binding.function("set_member_data", kvl::lua_guarded<stubs::set_member_data>);
    binding.function("get_member_data", kvl::lua_guarded<stubs::get_member_data>);
    binding.function("get_latest_data", kvl::lua_guarded<stubs::get_latest_data>);
    binding.function("set_lobby_type", kvl::lua_guarded<stubs::set_lobby_type>);
    binding.function("publish", kvl::lua_guarded<stubs::publish>);
    binding.function("member_limit", kvl::lua_guarded<stubs::member_limit>);
    binding.function("set_member_limit", kvl::lua_guarded<stubs::set_member_limit>);
    binding.function("lobby_type", kvl::lua_guarded<stubs::lobby_type>);
    binding.function("lobby_members", kvl::lua_guarded<stubs::lobby_members>);
    binding.function("send_message", kvl::lua_guarded<stubs::send_message>);
    binding.function("set_joinable", kvl::lua_guarded<stubs::set_joinable>);
    binding.function("leave_lobby", kvl::lua_guarded<stubs::leave_lobby>);
    binding.function("publish_server_details", kvl::lua_guarded<stubs::publish_server_details>);
    binding.function("get_server_details", kvl::lua_guarded<stubs::get_server_details>);
}

} // namespace zq
