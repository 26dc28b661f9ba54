#pragma once
// "ScriptSteamUser": a script's view of another user as the friend list
// hands it out: id, name, presence, the lobby of this game the user is in,
// and invitations. Scripts own it.
#include "korvelx/script/classes/owned_script_reference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zq {

// 0 "offline", 1 "online", 2 "busy", 3 "away", 4 "snooze"; else "invalid".
const char* presence_word(int state);
// A game id by the kind in bits 24-31: 0 an application (app id set), 1 a
// mod (app id and the mod id's top bit), 2 a shortcut (the top bit), 3 a
// peer-to-peer game (no app id, the top bit); other kinds are invalid.
bool game_id_is_valid(uint64_t game_id);

class ScriptSteamUser : public kvl::OwnedScriptReference<ScriptSteamUser> {
public:
    static constexpr uint32_t TYPE_ID = 1006437667;
    static constexpr const char* TYPE_NAME = "ScriptSteamUser";

    explicit ScriptSteamUser(uint64_t user) : _user(user) {}

    void on_script_release() override { delete this; }

    uint64_t user() const { return _user; }
    uint64_t lobby() const { return _lobby; }
    void set_lobby(uint64_t lobby) { _lobby = lobby; }
    void set_state(const std::string& state) { _state = state; }

    std::string id();
    std::string name();
    std::string state() { return _state; }
    std::string text();

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamUser>& binding);

private:
    uint64_t _user;
    uint64_t _lobby = 0;
    std::string _state = "invalid";
};

// The friend list behind "Steam":friends().
class SteamUserHandler {
public:
    virtual ~SteamUserHandler() = default;
    // New user objects, one per friend for the flags, in Steam's order.
    std::vector<ScriptSteamUser*> friends(int flags);
};

} // namespace zq
