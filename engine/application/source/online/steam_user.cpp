#include "online/steam_user.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"
#include "online/steam_lobby.h"

#include "korvelx/script/binding/convert.h"

#include "platform/steam/steam_api.h"

namespace zq {

const char* presence_word(int state) {
    switch (state) {
    case 0: return "offline";
    case 1: return "online";
    case 2: return "busy";
    case 3: return "away";
    case 4: return "snooze";
    default: return "invalid";
    }
}

bool game_id_is_valid(uint64_t game_id) {
    const uint32_t app = uint32_t(game_id & 0xFFFFFF);
    const uint32_t kind = uint32_t(game_id >> 24) & 0xFF;
    const bool mod_top_bit = (game_id >> 63) != 0;
    switch (kind) {
    case 0: return app != 0;
    case 1: return app != 0 && mod_top_bit;
    case 2: return mod_top_bit;
    case 3: return app == 0 && mod_top_bit;
    default: return false;
    }
}

std::string ScriptSteamUser::id() { return steam_id_to_string(_user); }

std::string ScriptSteamUser::name() {
    ISteamFriends* friends = SteamFriends();
    const char* name = friends ? friends->GetFriendPersonaName(_user) : nullptr;
    return name ? name : "";
}

std::string ScriptSteamUser::text() { return "User( name (" + name() + "), id ( " + id() + " )"; }

std::vector<ScriptSteamUser*> SteamUserHandler::friends(int flags) {
    std::vector<ScriptSteamUser*> users;
    ISteamFriends* friends = SteamFriends();
    ISteamUtils* utils = SteamUtils();
    if (!friends)
        return users;
    const uint32_t app = utils ? utils->GetAppID() : 0;
    const int count = friends->GetFriendCount(flags);
    users.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        auto user = new ScriptSteamUser(friends->GetFriendByIndex(i, flags));
        user->set_state(presence_word(friends->GetFriendPersonaState(user->user())));
        FriendGameInfo_t game;
        if (friends->GetFriendGamePlayed(user->user(), &game) && game_id_is_valid(game.game_id) &&
            uint32_t(game.game_id & 0xFFFFFF) == app && kvl::network::steam_id_is_valid(game.lobby)) {
            if (ISteamMatchmaking* matchmaking = SteamMatchmaking())
                matchmaking->RequestLobbyData(game.lobby);
            user->set_lobby(game.lobby);
        }
        users.push_back(user);
    }
    return users;
}

namespace user_stubs {

int lobby(lua_State* L) {
    ScriptSteamUser& self = self_of<ScriptSteamUser>(L, "lobby");
    if (!kvl::network::steam_id_is_valid(self.lobby())) {
        lua_pushnil(L);
        return 1;
    }
    (new ScriptSteamLobby(self.lobby()))->push(L);
    return 1;
}

int invite(lua_State* L) {
    ScriptSteamUser& self = self_of<ScriptSteamUser>(L, "invite");
    const int type = lua_type(L, 2);
    const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 2) : "";
    uint64_t lobby = 0;
    if (!steam_id_from_text(text, lobby))
        return kvl::script::push_bool(L, false);
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    return kvl::script::push_bool(L, matchmaking && matchmaking->InviteUserToLobby(lobby, self.user()));
}

int text(lua_State* L) { return kvl::script::push_text(L, self_of<ScriptSteamUser>(L, "tostring").text()); }

} // namespace user_stubs

void ScriptSteamUser::register_script_methods(kvl::script::ClassBinding<ScriptSteamUser>& binding) {
    binding.method<&ScriptSteamUser::id>("id");
    binding.method<&ScriptSteamUser::name>("name");
    binding.function("lobby", kvl::lua_guarded<user_stubs::lobby>);
    binding.function("invite", kvl::lua_guarded<user_stubs::invite>);
    binding.method<&ScriptSteamUser::state>("state");
    binding.function("__tostring", kvl::lua_guarded<user_stubs::text>);
    binding.function("tostring", kvl::lua_guarded<user_stubs::text>);
}

} // namespace zq
