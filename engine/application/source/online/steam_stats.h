#pragma once
// The local user's stats and achievements (stored to Steam from the
// singleton's update, outcomes reported to script callbacks), the number of
// players of the game, and a script-owned view of another user's stats.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include "platform/steam/steam_callbacks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zq {

class SteamSAHandler : public kvl::ScriptReference<SteamSAHandler>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437650;
    static constexpr const char* TYPE_NAME = "SteamSAHandler";

    // Current-players states.
    static constexpr int32_t PLAYERS_NEVER_ASKED = 0;
    static constexpr int32_t PLAYERS_ANSWERED = 1;
    static constexpr int32_t PLAYERS_ASKING = 2;
    static constexpr int32_t PLAYERS_FAILED = 3;

    SteamSAHandler() = default;
    ~SteamSAHandler() override;
    SteamSAHandler(const SteamSAHandler&) = delete;
    SteamSAHandler& operator=(const SteamSAHandler&) = delete;

    // The Steam singleton owns the handler.
    void on_script_release() override {}

    // Asks Steam for the user's stats once; false while the user is not
    // logged on (a later call tries again).
    bool init();
    bool initialized() const { return _received; }
    // The store happens in the next update after a stat changed.
    void store_data() { _store_wanted = true; }
    // A refused store stays wanted and is tried again at the next update.
    void update();

    bool clear_all_stats(bool achievements_too);
    bool set_stat(const std::string& name, int32_t value);
    // Each entry in name order; true when every set was.
    bool set_stats(const std::map<std::string, int32_t>& stats);
    int32_t get_stat(const std::string& name);
    bool set_achievement(const std::string& name);
    std::string achievement_attribute(const std::string& name, const std::string& key);
    bool clear_achievement(const std::string& name);
    bool has_achievement(const std::string& name);
    bool refresh_concurrent_users();

    kvl::ScriptRef& stats_store_callback() { return _stats_store_callback; }
    kvl::ScriptRef& achievement_store_callback() { return _achievement_store_callback; }
    kvl::ScriptRef& concurrent_users_callback() { return _concurrent_users_callback; }

    int32_t players_state() const { return _players_state; }
    bool changed() const { return _changed; }
    bool store_wanted() const { return _store_wanted; }

    static void register_script_methods(kvl::script::ClassBinding<SteamSAHandler>& binding);

private:
    void on_user_stats_received(uint64_t game_id, int32_t result);
    void on_user_stats_stored(uint64_t game_id, int32_t result);
    void on_user_achievement_stored(const UserAchievementStored_t& event);
    void on_number_of_current_players(const NumberOfCurrentPlayers_t& answer, bool io_failure);
    void notify_concurrent_users(bool success, int32_t players);
    void store();
    void unregister();

    kvl::ScriptRef _stats_store_callback;
    kvl::ScriptRef _achievement_store_callback;
    kvl::ScriptRef _concurrent_users_callback;
    SteamAPICall_t _players_call = 0;
    uint64_t _game_id = 0;
    bool _registered = false;
    bool _changed = false;
    bool _requested = false;
    bool _received = false;
    bool _store_wanted = false;
    int32_t _players_state = PLAYERS_NEVER_ASKED;
    // Registrations hold a weak copy: an event that arrives while the
    // handler goes finds it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Another user's stats and achievements as last asked of Steam. Scripts own it.
class SteamUserSAViewer : public kvl::OwnedScriptReference<SteamUserSAViewer>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437666;
    static constexpr const char* TYPE_NAME = "SteamUserSAViewer";

    enum State : int32_t { INVALID = 0, UPDATED = 1, REFRESHING = 2, REFRESH_FAILED = 3 };

    explicit SteamUserSAViewer(uint64_t user) : _user(user) {}
    ~SteamUserSAViewer() override;
    SteamUserSAViewer(const SteamUserSAViewer&) = delete;
    SteamUserSAViewer& operator=(const SteamUserSAViewer&) = delete;

    void on_script_release() override { delete this; }

    const char* state() const;
    State state_value() const { return _state; }
    uint64_t user() const { return _user; }
    void refresh();
    // Answers only once "updated": -1 and false before, without asking Steam.
    int32_t get_stat(const std::string& name);
    bool has_achievement(const std::string& name);

    static void register_script_methods(kvl::script::ClassBinding<SteamUserSAViewer>& binding);

private:
    void on_user_stats_refresh(const UserStatsReceived_t& answer, bool io_failure);

    SteamAPICall_t _call = 0;
    State _state = INVALID;
    uint64_t _user;
};

} // namespace zq
