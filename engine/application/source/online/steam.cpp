#include "online/steam.h"

#include "online/gs_browser.h"
#include "online/gs_query.h"
#include "online/online_glue.h"
#include "online/steam_id_script.h"
#include "online/steam_lobby_browser.h"
#include "online/steam_lobby_handler.h"
#include "online/steam_user.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/utf8.h"

namespace zq {

namespace steam_stubs {

// Arguments after self: 2 up to the top.
int argument_count(lua_State* L) { return lua_gettop(L) > 1 ? lua_gettop(L) - 1 : 0; }

// Not named after their script methods: <signal.h> makes "sa_handler" a macro.
int stats_handler(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self_of<Steam>(L, "sa_handler").stats_handler());
    return 1;
}
int leaderboard_handler(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self_of<Steam>(L, "lb_handler").leaderboard_handler());
    return 1;
}
int gs_handler(lua_State* L) {
    kvl::script::Stack results(L);
    results.push_object(self_of<Steam>(L, "gs_handler").game_server_handler());
    return 1;
}

// (result callback, member limit, type word): a limit or type left out
// keeps what the creation handler holds.
int create_lobby(lua_State* L) {
    Steam& self = self_of<Steam>(L, "create_lobby");
    const int num_args = argument_count(L);
    KVL_CHECK(num_args != 0);
    SteamLobbyCreationHandler& creation = self.lobby_creation();
    if (!creation.set_result_callback(L, 2))
        return kvl::script::push_bool(L, false);
    if (num_args >= 2 && lua_type(L, 3) == LUA_TNUMBER)
        creation.set_member_limit(integer_argument(L, 3, 2, "Steam:create_lobby", "member limit"));
    if (num_args == 3 && lua_type(L, 4) == LUA_TSTRING)
        creation.set_lobby_type(lobby_type_of_word(lua_tostring(L, 4)));
    return kvl::script::push_bool(L, creation.activate());
}

int join_lobby(lua_State* L) {
    Steam& self = self_of<Steam>(L, "join_lobby");
    uint64_t lobby = 0;
    if (argument_count(L) != 2 || lua_type(L, 2) != LUA_TSTRING || !is_callback(L, 3) ||
        !steam_id_from_text(lua_tostring(L, 2), lobby))
        return kvl::script::push_bool(L, false);
    SteamLobbyJoinHandler& join = self.lobby_join();
    join.set_lobby_id(lobby);
    join.set_result_callback(L, 3);
    return kvl::script::push_bool(L, join.activate());
}

int is_local_account(lua_State* L) {
    self_of<Steam>(L, "is_local_account");
    const int type = lua_type(L, 2);
    const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    uint64_t id = 0;
    ISteamUser* user = SteamUser();
    return kvl::script::push_bool(L, steam_id_from_text(text, id) && user && user->GetSteamID() == id);
}

int username(lua_State* L) {
    Steam& self = self_of<Steam>(L, "username");
    const int count = argument_count(L);
    if (count == 0)
        return kvl::script::push_text(L, self.username());
    if (count != 1 || lua_type(L, 2) != LUA_TSTRING)
        return kvl::script::push_text(L, "");
    const char* text = lua_tostring(L, 2);
    uint64_t id = 0;
    if (!steam_id_from_text(text, id))
        return kvl::script::push_text(L, text);
    ISteamFriends* friends = SteamFriends();
    const char* name = friends ? friends->GetFriendPersonaName(id) : "";
    return kvl::script::push_text(L, kvl::truncate_utf8(name ? name : "", Steam::NAME_LIMIT));
}

// A new view of the lobby; nil for anything but an id's text, and without
// the layer, as every method answers empty then.
int lobby(lua_State* L) {
    self_of<Steam>(L, "lobby");
    uint64_t id = 0;
    if (!SteamMatchmaking() || lua_type(L, 2) != LUA_TSTRING || !steam_id_from_text(lua_tostring(L, 2), id)) {
        lua_pushnil(L);
        return 1;
    }
    (new ScriptSteamLobby(id))->push(L);
    return 1;
}

// The immediate friends as new user objects; nil for none.
int friends(lua_State* L) {
    self_of<Steam>(L, "friends");
    SteamUserHandler handler;
    const std::vector<ScriptSteamUser*> users = handler.friends(kFriendFlagImmediate);
    if (users.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, int(users.size()), 0);
    for (size_t i = 0; i < users.size(); ++i) {
        users[i]->push(L);
        lua_rawseti(L, -2, int(i) + 1);
    }
    return 1;
}
// A new viewer of the user's stats, asked at once; nil for anything but
// an id's text (a number cannot hold an id exactly).
int usa_viewer(lua_State* L) {
    self_of<Steam>(L, "usa_viewer");
    uint64_t user = 0;
    if (lua_type(L, 2) != LUA_TSTRING || !steam_id_from_text(lua_tostring(L, 2), user)) {
        lua_pushnil(L);
        return 1;
    }
    auto viewer = new SteamUserSAViewer(user);
    viewer->push(L);
    viewer->refresh();
    return 1;
}

// (status callback, parameter table): the server is stopped first, whether
// or not it runs; the first argument, whatever it is, becomes the callback.
int gameserver_start(lua_State* L) {
    SteamGameServerHandler* handler = self_of<Steam>(L, "gameserver_start").game_server_handler();
    if (!handler) {
        kvl::log_err << "zq::Steam::gameserver_start : GameServer is invalid" << std::endl;
        return kvl::script::push_bool(L, false);
    }
    handler->stop();
    const int count = argument_count(L);
    if (count >= 1)
        handler->status_callback().set(L, 2);
    return kvl::script::push_bool(L, handler->start(L, count >= 2 && lua_istable(L, 3) ? 3 : 0));
}

int gameserver_stop(lua_State* L) {
    SteamGameServerHandler* handler = self_of<Steam>(L, "gameserver_stop").game_server_handler();
    if (!handler) {
        kvl::log_err << "zq::Steam::gameserver_stop : GameServer is invalid" << std::endl;
        return 0;
    }
    handler->stop();
    return 0;
}

int gameserver_id(lua_State* L) {
    SteamGameServerHandler* handler = self_of<Steam>(L, "gameserver_id").game_server_handler();
    if (!handler) {
        kvl::log_err << "zq::Steam::gameserver_id : GameServer is invalid" << std::flush;
        return kvl::script::push_text(L, "0");
    }
    return kvl::script::push_text(L, handler->GetSteamID());
}

// Exactly two callbacks, or no listener at all.
template <class Listener>
int make_listener(lua_State* L, const char* method) {
    self_of<Steam>(L, method);
    if (argument_count(L) != 2 || !is_callback(L, 2) || !is_callback(L, 3)) {
        lua_pushnil(L);
        return 1;
    }
    (new Listener(L, 2, L, 3))->push(L);
    return 1;
}
int overlay_listener(lua_State* L) { return make_listener<ScriptSteamOverlayListener>(L, "overlay_listener"); }
int request_listener(lua_State* L) { return make_listener<ScriptSteamRequestListener>(L, "request_listener"); }

} // namespace steam_stubs

Steam::Steam() { register_instance(this); }

Steam::~Steam() {
    _sa_handler.reset();
    _gs_handler.reset();
    _lb_handler.reset();
    if (_ipc_registered)
        SteamAPI_UnregisterCallback(this, IPCFailure_t::k_iCallback);
    if (_hooked)
        platform::steam::set_warning_sink(std::move(_sink_before));
}

bool Steam::init() {
    if (_initialised)
        return _running;
    _initialised = true;
    _running = true;
    if (platform::steam::process_client()) {
        _sink_before = platform::steam::set_warning_sink(
            [](const std::string& line) { kvl::log_inf << "[STEAM] : " << line << std::endl; });
        _hooked = true;
    }
    _sa_handler = std::make_unique<SteamSAHandler>();
    _lb_handler = std::make_unique<SteamLBHandler>();
    _gs_handler = std::make_unique<SteamGameServerHandler>();
    _overlay.register_callbacks();
    _overlay.set_notification_position("bottom_right");
    if (_ipc_registered)
        SteamAPI_UnregisterCallback(this, IPCFailure_t::k_iCallback);
    SteamAPI_RegisterCallback(this, IPCFailure_t::k_iCallback, [this](const void* record) {
        on_ipc_failure(static_cast<const IPCFailure_t*>(record)->failure_type);
    });
    _ipc_registered = true;
    return _running;
}

void Steam::update() {
    if (!_initialised || !_running)
        return;
    if (_sa_handler)
        _sa_handler->update();
    if (_gs_handler)
        _gs_handler->update();
}

void Steam::on_ipc_failure(uint8_t failure_type) {
    // Twenty times: the line must not be missed in a busy log.
    for (int i = 0; i < 20; ++i)
        kvl::log_err << "Steam::on_ipc_failure_callback( ... ) : " << int(failure_type) << std::endl;
}

bool Steam::client_running() { return SteamAPI_IsSteamRunning(); }

std::string Steam::userid() {
    ISteamUser* user = SteamUser();
    char text[64] = {};
    if (!steam_id_to_text(user ? user->GetSteamID() : 0, text))
        return "invalid_id";
    return text;
}

bool Steam::logged_on() { return SteamUser() && SteamAPI_IsSteamRunning(); }

std::string Steam::current_language() {
    ISteamApps* apps = SteamApps();
    const char* text = apps ? apps->GetCurrentGameLanguage() : nullptr;
    return text ? text : "";
}

std::string Steam::available_languages() {
    ISteamApps* apps = SteamApps();
    const char* text = apps ? apps->GetAvailableGameLanguages() : nullptr;
    return text ? text : "";
}

bool Steam::is_low_violence() {
    ISteamApps* apps = SteamApps();
    return apps && apps->BIsLowViolence();
}

std::string Steam::username() {
    ISteamFriends* friends = SteamFriends();
    const char* name = friends ? friends->GetPersonaName() : nullptr;
    return name ? kvl::truncate_utf8(name, NAME_LIMIT) : std::string();
}

void Steam::register_script(lua_State* L) {
    // The class tables in the layer's order.
    Steam::register_script_class();
    ScriptSteamId::register_script_class();
    ScriptSteamUser::register_script_class();
    SteamSAHandler::register_script_class();
    ScriptSteamLobby::register_script_class();
    ScriptSteamLobbyBrowser::register_script_class();
    ScriptSteamLobbyHandler::register_script_class();
    ScriptSteamOverlayListener::register_script_class();
    ScriptSteamRequestListener::register_script_class();
    SteamUserSAViewer::register_script_class();
    ScriptGSBrowser::register_script_class();
    ScriptGSQuery::register_script_class();
    SteamGameServerHandler::register_script_class();
    ScriptSteamGameServer::register_script_class();
    if (Steam* steam = Steam::instance())
        steam->push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, "Steam");
}

void Steam::register_script_methods(kvl::script::ClassBinding<Steam>& binding) {
    binding.method<&Steam::init>("init");
    binding.method<&Steam::client_running>("client_running");
    binding.method<&Steam::update>("update");
    binding.function("sa_handler", kvl::lua_guarded<steam_stubs::stats_handler>);
    binding.function("lb_handler", kvl::lua_guarded<steam_stubs::leaderboard_handler>);
    binding.function("gs_handler", kvl::lua_guarded<steam_stubs::gs_handler>);
    binding.function("create_lobby", kvl::lua_guarded<steam_stubs::create_lobby>);
    binding.function("join_lobby", kvl::lua_guarded<steam_stubs::join_lobby>);
    binding.function("is_local_account", kvl::lua_guarded<steam_stubs::is_local_account>);
    binding.function("username", kvl::lua_guarded<steam_stubs::username>);
    binding.method<&Steam::userid>("userid");
    binding.method<&Steam::logged_on>("logged_on");
    binding.function("lobby", kvl::lua_guarded<steam_stubs::lobby>);
    binding.function("friends", kvl::lua_guarded<steam_stubs::friends>);
    binding.method<&Steam::current_language>("current_language");
    binding.method<&Steam::available_languages>("available_languages");
    binding.method<&Steam::is_low_violence>("is_low_violence");
    binding.function("gameserver_start", kvl::lua_guarded<steam_stubs::gameserver_start>);
    binding.function("gameserver_stop", kvl::lua_guarded<steam_stubs::gameserver_stop>);
    binding.function("gameserver_id", kvl::lua_guarded<steam_stubs::gameserver_id>);
    binding.method<&Steam::overlay_activate>("overlay_activate");
    binding.method<&Steam::overlay_set_position>("overlay_set_position");
    binding.method<&Steam::overlay_open>("overlay_open");
    binding.method<&Steam::overlay_show_webpage>("overlay_show_webpage");
    binding.function("overlay_listener", kvl::lua_guarded<steam_stubs::overlay_listener>);
    binding.function("request_listener", kvl::lua_guarded<steam_stubs::request_listener>);
    binding.function("usa_viewer", kvl::lua_guarded<steam_stubs::usa_viewer>);
}

} // namespace zq
