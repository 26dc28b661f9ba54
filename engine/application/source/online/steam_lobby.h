#pragma once
// Lobbies a script creates or joins through "Steam", the words of lobby
// types, and "ScriptSteamLobby", a script's read-only view of a lobby it
// need not belong to.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include "platform/steam/steam_api.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zq {

constexpr int32_t kLobbyTypeFriend = 1;
constexpr int32_t kLobbyTypePublic = 2;
constexpr int32_t kLobbyTypeInvisible = 3;

// "friend" and "invisible" in any letter case; every other text is public.
int32_t lobby_type_of_word(const std::string& word);
const char* lobby_type_word(int32_t type);

class ScriptSteamLobby : public kvl::OwnedScriptReference<ScriptSteamLobby> {
public:
    static constexpr uint32_t TYPE_ID = 1006437653;
    static constexpr const char* TYPE_NAME = "ScriptSteamLobby";

    explicit ScriptSteamLobby(uint64_t lobby) : _lobby(lobby) {}
    ~ScriptSteamLobby() override;
    ScriptSteamLobby(const ScriptSteamLobby&) = delete;
    ScriptSteamLobby& operator=(const ScriptSteamLobby&) = delete;

    void on_script_release() override { delete this; }

    uint64_t lobby() const { return _lobby; }
    int32_t member_limit();
    int32_t num_members();
    // The value, else "value_missing" once the lobby's data arrived, else
    // "value_pending" and the data is asked for.
    std::string key_value(const std::string& key);
    std::string id();
    std::string owners_name();
    std::string owners_id();
    bool owned();
    std::string text();
    bool data_arrived() const { return _data_arrived; }

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamLobby>& binding);

private:
    uint64_t _lobby;
    bool _data_arrived = false;
    bool _registered = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// One creation at a time; the type and limit return to public and -1 (ten
// members) after every answer.
class SteamLobbyCreationHandler {
public:
    SteamLobbyCreationHandler() = default;
    ~SteamLobbyCreationHandler();
    SteamLobbyCreationHandler(const SteamLobbyCreationHandler&) = delete;
    SteamLobbyCreationHandler& operator=(const SteamLobbyCreationHandler&) = delete;

    bool set_result_callback(lua_State* L, int index);
    void set_member_limit(int32_t limit) { _member_limit = limit; }
    void set_lobby_type(int32_t type) { _lobby_type = type; }
    bool activate();

    bool active() const { return _active; }
    int32_t lobby_type() const { return _lobby_type; }
    int32_t member_limit() const { return _member_limit; }

private:
    void on_lobby_created(const LobbyCreated_t& answer, bool io_failure);
    void reset();

    bool _active = false;
    int32_t _lobby_type = kLobbyTypePublic;
    int32_t _member_limit = -1;
    SteamAPICall_t _call = 0;
    kvl::ScriptRef _result_callback;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// One join at a time, only of an id that passes the lobby test.
class SteamLobbyJoinHandler {
public:
    SteamLobbyJoinHandler() = default;
    ~SteamLobbyJoinHandler();
    SteamLobbyJoinHandler(const SteamLobbyJoinHandler&) = delete;
    SteamLobbyJoinHandler& operator=(const SteamLobbyJoinHandler&) = delete;

    void set_lobby_id(uint64_t lobby);
    bool set_result_callback(lua_State* L, int index);
    bool activate();

    bool active() const { return _active; }

private:
    void on_lobby_entered(const LobbyEnter_t& answer, bool io_failure);

    uint64_t _lobby = 0;
    bool _valid = false;
    bool _active = false;
    SteamAPICall_t _call = 0;
    kvl::ScriptRef _result_callback;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace zq
