#include "network/steam/ping_handler.h"

#include "network/steam/network_text.h"

#include "korvelx/utility/log.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"

#include "lua.h"

namespace kvl::network::steam {

PingHandler::~PingHandler() {
    // No listen socket is ever opened: there is nothing to give back.
    _peers.clear();
    _results.clear();
}

void PingHandler::init() {
    ISteamUser* user = SteamUser();
    _own_id = user ? user->GetSteamID() : 0;
    if (!platform::steam::id_is_valid(_own_id))
        kvl::log_err << "FAILED TO INIT!" << std::endl;
}

void PingHandler::get_pings(lua_State* L) const {
    lua_newtable(L);
    for (const auto& [id, ping] : _results) {
        lua_pushstring(L, steam_id_to_string(id).c_str());
        lua_pushnumber(L, ping);
        lua_settable(L, -3);
    }
}

} // namespace kvl::network::steam
