#pragma once
// The game server a running game hosts for scripts: started and stopped with
// the parameters a script gives, announced with its details, game data and
// players, and telling a script callback when the link to the back end comes
// or goes. While it runs, the layer's game-server interfaces exist and
// answer under its own id (the session authenticates clients through them).
// The Steam singleton owns the one handler.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zq {

class SteamGameServerHandler : public kvl::ScriptReference<SteamGameServerHandler>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437658;
    static constexpr const char* TYPE_NAME = "SteamGameServerHandler";

    struct StartParameters {
        uint32_t ip_address = 0; // host order
        int32_t port_authentication = 8766;
        int32_t port_server = 27015;
        int32_t port_spectator = 0;
        int32_t port_master_server_update = 27016;
        int32_t server_mode = 2;
        std::string game_dir = "quillmoorinternalbeta";
        std::string server_version = "1.0.0.0";
    };

    struct ServerDetails {
        std::string game_name, game_description, map_name, password, server_name;
        int32_t max_num_players = 0;
        int32_t password_protected = 0;
        int32_t current_num_players = 0;
        int32_t current_num_bots = 0;
    };

    struct Player {
        uint64_t id = 0;
        std::string name;
        uint32_t score = 0;
        int32_t failed_updates = 0;
    };

    // Failure lines per player for refused user-data updates.
    static constexpr int32_t MAX_UPDATE_FAILURE_LINES = 5;

    SteamGameServerHandler();
    ~SteamGameServerHandler() override;
    SteamGameServerHandler(const SteamGameServerHandler&) = delete;
    SteamGameServerHandler& operator=(const SteamGameServerHandler&) = delete;

    // The Steam singleton owns the handler.
    void on_script_release() override {}

    // The script's table at index (nil or absent: the defaults).
    bool start(lua_State* L, int index);
    bool start(const StartParameters& parameters);
    void stop();
    // Decimal text; "0" with a warning while not started.
    std::string GetSteamID();
    void update();
    void update_server_details();
    // The public address as dotted text; "0.0.0.0" without a game server.
    static std::string ip();

    bool started() const { return _started; }
    bool connected_to_backend() const { return _connected_to_backend; }
    bool secure() const { return _secure; }
    const StartParameters& start_parameters() const { return _parameters; }
    const ServerDetails& server_details() const { return _details; }
    ServerDetails& server_details() { return _details; }
    const std::vector<Player>& players() const { return _players; }
    // False when the id is already listed.
    bool add_player(uint64_t id, const std::string& name, uint32_t score);
    bool remove_player(uint64_t id);
    kvl::ScriptRef& status_callback() { return _status_callback; }

    static void register_script_methods(kvl::script::ClassBinding<SteamGameServerHandler>& binding);

private:
    void register_callbacks();
    void unregister_callbacks();
    void notify_status();
    void on_steamservers_connected();
    void on_steamservers_disconnected(int32_t result);
    void on_policy_response(uint8_t secure);

    bool _started = false;
    bool _connected_to_backend = false;
    bool _secure = false;
    StartParameters _parameters;
    ServerDetails _details;
    kvl::ScriptRef _status_callback;
    std::vector<Player> _players;
    // Registrations hold a weak copy: an event that arrives while the
    // handler goes finds it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace zq
