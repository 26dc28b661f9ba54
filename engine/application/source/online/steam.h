#pragma once
// The root of the online layer and the script global "Steam": the local
// user, the overlay, the layer's script-owned objects, and the handlers the
// layer keeps. One per process, made and started before any script runs.
#include "online/game_server_handler.h"
#include "online/steam_leaderboards.h"
#include "online/steam_lobby.h"
#include "online/steam_overlay.h"
#include "online/steam_stats.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/utility/auto_created_singleton.h"

#include "platform/steam/steam_log.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zq {

class Steam : public kvl::AutoCreatedSingleton<Steam, kvl::EmptySingeltonTagStruct>,
              public kvl::ScriptReference<Steam>,
              public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437649;
    static constexpr const char* TYPE_NAME = "Steam";

    // Tests make their own; the program's comes from instance().
    Steam();
    ~Steam() override;

    // Makes the stats and leaderboard handlers, sets up the overlay's events, the notification position and the
    // watch on the link to Steam, once; answers whether the layer runs.
    bool init();
    // The handlers' work of a frame, once initialised.
    void update();
    bool initialised() const { return _initialised; }

    bool client_running();
    std::string userid();
    bool logged_on();
    std::string current_language();
    std::string available_languages();
    bool is_low_violence();
    // The local user's name, cut to 40 bytes on a character's boundary.
    std::string username();
    void overlay_activate(const std::string& page) { _overlay.activate_overlay(page); }
    void overlay_set_position(const std::string& word) { _overlay.set_notification_position(word); }
    bool overlay_open() { return _overlay.overlay_shown(); }
    void overlay_show_webpage(const std::string& address) { _overlay.open_web_page(address); }

    SteamOverlayHandler& overlay() { return _overlay; }
    SteamLobbyCreationHandler& lobby_creation() { return _lobby_creation; }
    SteamLobbyJoinHandler& lobby_join() { return _lobby_join; }
    // Null until init.
    SteamSAHandler* stats_handler() { return _sa_handler.get(); }
    SteamLBHandler* leaderboard_handler() { return _lb_handler.get(); }
    SteamGameServerHandler* game_server_handler() { return _gs_handler.get(); }

    // The layer's class tables on L, then the global "Steam".
    static void register_script(lua_State* L);
    static void register_script_methods(kvl::script::ClassBinding<Steam>& binding);

    // Persona names are cut to this many bytes.
    static constexpr int NAME_LIMIT = 40;

private:
    void on_ipc_failure(uint8_t failure_type);

    // First, so they go last: their pending answers are unregistered then.
    SteamLobbyCreationHandler _lobby_creation;
    SteamLobbyJoinHandler _lobby_join;
    std::unique_ptr<SteamSAHandler> _sa_handler;
    std::unique_ptr<SteamLBHandler> _lb_handler;
    std::unique_ptr<SteamGameServerHandler> _gs_handler;
    SteamOverlayHandler _overlay;
    bool _initialised = false;
    bool _running = false;
    bool _ipc_registered = false;
    bool _hooked = false;
    platform::steam::WarningSink _sink_before;
};

// After the Steam API started and before any script runs.
void start_online_services();
// The layer's classes and its globals "Steam" and "LightFX" on a new state.
void register_script_globals(lua_State* L);

} // namespace zq
