#pragma once
// "LobbyHandler": a script's hold on the one lobby its user created or
// joined. It reads and writes the lobby's and its own member data, chats,
// lists the members, sets type, limit, joinability and game server, and
// hands the lobby's events to three script callbacks. Releasing it leaves
// the lobby when it was not left before.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include "platform/steam/steam_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zq {

// The lobby's Steam registrations; events of other lobbies are ignored and
// the rest go to the owner's stored callbacks.
template <class Owner>
class SteamLobbyHandler {
public:
    explicit SteamLobbyHandler(Owner* owner) : _owner(owner) {}
    virtual ~SteamLobbyHandler();
    SteamLobbyHandler(const SteamLobbyHandler&) = delete;
    SteamLobbyHandler& operator=(const SteamLobbyHandler&) = delete;

    // Takes the lobby; registers once for a valid one and then pushes its
    // whole data to the data callback.
    void setup(uint64_t lobby);
    void set_lobby(uint64_t lobby);
    // The whole data of the lobby to the data callback; nothing without data.
    void on_lobby_data_change(uint64_t lobby);

    uint64_t lobby() const { return _lobby; }
    bool registered() const { return _registered; }
    bool owner_flag() const { return _owner_flag; }

    void on_message(const LobbyChatMsg_t& message);
    void on_user_status_change(const LobbyChatUpdate_t& update);
    void on_lobby_data_update(const LobbyDataUpdate_t& update);
    void on_lobby_kicked(const LobbyKicked_t& kick);

private:
    void on_member_update(uint64_t member);

    Owner* _owner;
    uint64_t _lobby = 0;
    bool _registered = false;
    bool _lobby_valid = false;
    bool _owner_flag = false;
    // Registrations hold a weak copy: an event that arrives while the owner
    // goes finds it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class ScriptSteamLobbyHandler : public kvl::OwnedScriptReference<ScriptSteamLobbyHandler> {
public:
    static constexpr uint32_t TYPE_ID = 1006437657;
    static constexpr const char* TYPE_NAME = "LobbyHandler";

    explicit ScriptSteamLobbyHandler(uint64_t lobby);
    ~ScriptSteamLobbyHandler() override;
    ScriptSteamLobbyHandler(const ScriptSteamLobbyHandler&) = delete;
    ScriptSteamLobbyHandler& operator=(const ScriptSteamLobbyHandler&) = delete;

    // Leaves a lobby still joined, then deletes.
    void on_script_release() override;

    // After creating: the requested type, written to the lobby too.
    void apply_lobby_type(int32_t type);
    // After joining: the type the lobby's data names.
    void read_lobby_type();
    // The type word after resynchronising with the lobby's data.
    std::string lobby_type();
    void leave_lobby();
    void clear_callbacks();

    uint64_t lobby() const { return _lobby; }
    bool joined() const { return _joined; }
    int32_t recorded_type() const { return _lobby_type; }
    kvl::ScriptRef& status_callback() { return _status_callback; }
    kvl::ScriptRef& data_callback() { return _data_callback; }
    kvl::ScriptRef& message_callback() { return _message_callback; }
    SteamLobbyHandler<ScriptSteamLobbyHandler>& callbacks() { return _callbacks; }

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamLobbyHandler>& binding);

private:
    kvl::ScriptRef _status_callback;
    kvl::ScriptRef _data_callback;
    kvl::ScriptRef _message_callback;
    int32_t _lobby_type = 2;
    uint64_t _lobby;
    bool _joined = true;
    SteamLobbyHandler<ScriptSteamLobbyHandler> _callbacks{this};
};

// The lobby data of every index into a map; failures log under the caller's name.
std::map<std::string, std::string> lobby_data_map(uint64_t lobby, const char* failure_prefix);

} // namespace zq
