#include "online/light_fx.h"
#include "online/steam.h"

#include "context/steam_language.h"

#include "platform/steam/steam_api.h"

namespace zq {

void start_online_services() {
    // The context asks Steam for the game's language through this source.
    set_steam_language_source([] {
        ISteamApps* apps = SteamApps();
        const char* language = apps ? apps->GetCurrentGameLanguage() : nullptr;
        return std::string(language ? language : "");
    });
    Steam::instance()->init();
}

void register_script_globals(lua_State* L) {
    Steam::register_script(L);
    LightFX::register_script_class();
    LightFX::instance()->push(L);
    lua_setglobal(L, "LightFX");
}

} // namespace zq
