#include "online/steam_stats.h"

#include "online/online_glue.h"

#include "platform/steam/steam_api.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/log.h"

#include <cstdio>
#include <cstring>

namespace zq {

namespace {

// The result code of a stored stats event when a stat broke its rule.
constexpr int32_t kStatsInvalidParam = 8;

const char* const kViewerStates[] = {"invalid", "updated", "refreshing", "refresh_failed"};

// The handlers' line for a method that needs the user-stats interface.
ISteamUserStats* user_stats_or_log(const char* owner, const char* method) {
    ISteamUserStats* stats = SteamUserStats();
    if (!stats)
        kvl::log_err << owner << "::" << method << ", Steam handle is invalid" << std::endl;
    return stats;
}
ISteamUserStats* handler_stats(const char* method) { return user_stats_or_log("zq::SteamSAHandler", method); }
ISteamUserStats* viewer_stats(const char* method) { return user_stats_or_log("zq::SteamUserSAViewer", method); }

} // namespace

SteamSAHandler::~SteamSAHandler() {
    *_alive = false;
    if (_players_call)
        SteamAPI_UnregisterCallResult(this, _players_call);
    unregister();
}

void SteamSAHandler::unregister() {
    if (!_registered)
        return;
    SteamAPI_UnregisterCallback(this, UserStatsReceived_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, UserStatsStored_t::k_iCallback);
    SteamAPI_UnregisterCallback(this, UserAchievementStored_t::k_iCallback);
    _registered = false;
}

bool SteamSAHandler::init() {
    if (_requested || _received)
        return true;
    ISteamUserStats* stats = SteamUserStats();
    ISteamUtils* utils = SteamUtils();
    if (!stats || !SteamUser() || !utils || !SteamAPI_IsSteamRunning())
        return false;
    _game_id = utils->GetAppID() & 0xFFFFFF;
    _requested = true;
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallback(this, UserStatsReceived_t::k_iCallback, [this, alive](const void* record) {
        if (auto live = alive.lock(); live && *live) {
            auto event = static_cast<const UserStatsReceived_t*>(record);
            on_user_stats_received(event->game_id, event->result);
        }
    });
    SteamAPI_RegisterCallback(this, UserStatsStored_t::k_iCallback, [this, alive](const void* record) {
        if (auto live = alive.lock(); live && *live) {
            auto event = static_cast<const UserStatsStored_t*>(record);
            on_user_stats_stored(event->game_id, event->result);
        }
    });
    SteamAPI_RegisterCallback(this, UserAchievementStored_t::k_iCallback, [this, alive](const void* record) {
        if (auto live = alive.lock(); live && *live)
            on_user_achievement_stored(*static_cast<const UserAchievementStored_t*>(record));
    });
    _registered = true;
    return stats->RequestCurrentStats();
}

void SteamSAHandler::on_user_stats_received(uint64_t game_id, int32_t result) {
    if (game_id != _game_id)
        return;
    kvl::log_inf << "ENGINE:SteamSAHandler::on_user_stats_received_callback" << std::endl;
    _received = true;
    if (result != kResultOk)
        kvl::log_inf << "ENGINE:SteamSAHandler::on_user_stats_received_callback( FAIL ) this could mean that we do "
                        "not have stats for this user!"
                     << std::endl;
}

void SteamSAHandler::on_user_stats_stored(uint64_t game_id, int32_t result) {
    if (game_id != _game_id)
        return;
    char text[256] = {};
    if (result == kResultOk) {
        std::snprintf(text, sizeof text, "success:stats");
        _changed = false;
    } else {
        // Steam reverted a stat that broke its rule: what it holds now is
        // what it sent at the start.
        if (result == kStatsInvalidParam)
            on_user_stats_received(_game_id, kResultOk);
        std::snprintf(text, sizeof text, "failed(%d):stats", result);
    }
    kvl::log_inf << "zq::SteamSAHandler::on_user_stats_stored_callback" << "result(" << text << ")" << std::endl;
    call_listener_callback(_stats_store_callback, text);
}

void SteamSAHandler::on_user_achievement_stored(const UserAchievementStored_t& event) {
    if (event.game_id != _game_id)
        return;
    // The name field may fill its bytes without an ending zero.
    const std::string name(event.name, strnlen(event.name, sizeof event.name));
    char text[1024] = {};
    if (event.maximum_progress == 0) {
        std::snprintf(text, sizeof text, "success:%s", name.c_str());
        _changed = false;
    } else {
        std::snprintf(text, sizeof text, "progress(%d,%d):%s", int(event.current_progress),
                      int(event.maximum_progress), name.c_str());
    }
    call_listener_callback(_achievement_store_callback, text);
}

void SteamSAHandler::update() {
    if (_received && _changed && _store_wanted)
        store();
}

void SteamSAHandler::store() {
    ISteamUserStats* stats = SteamUserStats();
    if (!stats) {
        kvl::log_err << "[ STEAM ] Storage of stats and achievements failed" << std::endl;
        return;
    }
    _store_wanted = !stats->StoreStats();
}

bool SteamSAHandler::clear_all_stats(bool achievements_too) {
    ISteamUserStats* stats = handler_stats("clear_all_stats");
    return stats && stats->ResetAllStats(achievements_too);
}

bool SteamSAHandler::set_stat(const std::string& name, int32_t value) {
    ISteamUserStats* stats = handler_stats("set_stat");
    if (!stats)
        return false;
    _changed = true;
    kvl::log_inf << "zq::SteamSAHandler::set_stat" << "stat_name(" << name << "), value(" << value << ")"
                 << std::endl;
    return stats->SetStat(name.c_str(), value);
}

bool SteamSAHandler::set_stats(const std::map<std::string, int32_t>& stats) {
    bool all = true;
    for (const auto& [name, value] : stats)
        all = set_stat(name, value) && all;
    return all;
}

int32_t SteamSAHandler::get_stat(const std::string& name) {
    ISteamUserStats* stats = handler_stats("get_stat");
    int32_t value = -1;
    if (!stats || !stats->GetStat(name.c_str(), &value))
        return -1;
    return value;
}

bool SteamSAHandler::set_achievement(const std::string& name) {
    ISteamUserStats* stats = handler_stats("set_achievement");
    if (!stats)
        return false;
    _changed = true;
    return stats->SetAchievement(name.c_str());
}

std::string SteamSAHandler::achievement_attribute(const std::string& name, const std::string& key) {
    ISteamUserStats* stats = handler_stats("achievement_attribute");
    const char* text = stats ? stats->GetAchievementDisplayAttribute(name.c_str(), key.c_str()) : nullptr;
    return text ? text : "";
}

bool SteamSAHandler::clear_achievement(const std::string& name) {
    ISteamUserStats* stats = handler_stats("clear_achievement");
    return stats && stats->ClearAchievement(name.c_str());
}

bool SteamSAHandler::has_achievement(const std::string& name) {
    ISteamUserStats* stats = handler_stats("has_achievement");
    bool achieved = false;
    return stats && stats->GetAchievement(name.c_str(), &achieved) && achieved;
}

bool SteamSAHandler::refresh_concurrent_users() {
    ISteamUserStats* stats = handler_stats("refresh_concurrent_users");
    if (!stats)
        return false;
    // Only the newest request's answer is awaited.
    if (_players_call)
        SteamAPI_UnregisterCallResult(this, _players_call);
    _players_call = stats->GetNumberOfCurrentPlayers();
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallResult(this, _players_call, [this, alive](const void* record, bool io_failure) {
        if (auto live = alive.lock(); live && *live)
            on_number_of_current_players(*static_cast<const NumberOfCurrentPlayers_t*>(record), io_failure);
    });
    _players_state = PLAYERS_ASKING;
    return true;
}

void SteamSAHandler::on_number_of_current_players(const NumberOfCurrentPlayers_t& answer, bool io_failure) {
    _players_call = 0;
    if (io_failure) {
        _players_state = PLAYERS_FAILED;
        notify_concurrent_users(false, -1);
        return;
    }
    _players_state = answer.success == 1 ? PLAYERS_ANSWERED : PLAYERS_FAILED;
    notify_concurrent_users(answer.success == 1, answer.players);
}

void SteamSAHandler::notify_concurrent_users(bool success, int32_t players) {
    const bool called = call_stored_callback(_concurrent_users_callback, [&](lua_State* L) {
        lua_pushboolean(L, success);
        lua_pushinteger(L, players);
    });
    if (!called)
        kvl::log_inf << "[ Steam ] Notification of concurrent users failed" << std::endl;
}

SteamUserSAViewer::~SteamUserSAViewer() {
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
}

const char* SteamUserSAViewer::state() const { return kViewerStates[_state]; }

void SteamUserSAViewer::refresh() {
    ISteamUserStats* stats = viewer_stats("refresh");
    if (!stats)
        return;
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    _call = stats->RequestUserStats(_user);
    // The viewer's destructor unregisters the call: the answer never finds it gone.
    SteamAPI_RegisterCallResult(this, _call, [this](const void* record, bool io_failure) {
        on_user_stats_refresh(*static_cast<const UserStatsReceived_t*>(record), io_failure);
    });
    _state = REFRESHING;
}

void SteamUserSAViewer::on_user_stats_refresh(const UserStatsReceived_t& answer, bool io_failure) {
    _call = 0;
    if (io_failure) {
        _state = REFRESH_FAILED;
        return;
    }
    if (answer.user != _user)
        return;
    kvl::log_inf << "[SteamUserSAViewer::on_user_stats_refresh_callback( " << answer.result << " )]" << std::endl;
    _state = UPDATED;
}

int32_t SteamUserSAViewer::get_stat(const std::string& name) {
    if (_state != UPDATED)
        return -1;
    ISteamUserStats* stats = viewer_stats("get_stat");
    int32_t value = -1;
    if (!stats || !stats->GetUserStat(_user, name.c_str(), &value))
        return -1;
    return value;
}

bool SteamUserSAViewer::has_achievement(const std::string& name) {
    if (_state != UPDATED)
        return false;
    ISteamUserStats* stats = viewer_stats("has_achievement");
    bool achieved = false;
    return stats && stats->GetUserAchievement(_user, name.c_str(), &achieved) && achieved;
}

namespace sa_stubs {

SteamSAHandler& self(lua_State* L, const char* method) { return self_of<SteamSAHandler>(L, method); }

int stats_store_callback(lua_State* L) {
    return kvl::script::push_bool(L, store_callback(L, 2, self(L, "stats_store_callback").stats_store_callback()));
}

int achievement_store_callback(lua_State* L) {
    return kvl::script::push_bool(
        L, store_callback(L, 2, self(L, "achievement_store_callback").achievement_store_callback()));
}

int concurrent_users_callback(lua_State* L) {
    return kvl::script::push_bool(
        L, store_callback(L, 2, self(L, "concurrent_users_callback").concurrent_users_callback()));
}

int set_stat(lua_State* L) {
    SteamSAHandler& handler = self(L, "set_stat");
    const std::string name = kvl::script::string_at(L, 2);
    const int32_t value = integer_argument(L, 3, 3, "SteamSAHandler:set_stat", "value");
    return kvl::script::push_bool(L, handler.set_stat(name, value));
}

int set_stats(lua_State* L) {
    SteamSAHandler& handler = self(L, "set_stats");
    if (lua_type(L, 2) != LUA_TTABLE)
        return kvl::script::push_bool(L, false);
    // Every value is checked before any stat is set.
    std::map<std::string, int32_t> stats;
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        // Converting a number key in place would derail lua_next: use a copy.
        lua_pushvalue(L, -2);
        const std::string name = kvl::script::string_at(L, -1);
        stats[name] = integer_argument(L, -2, 2, "SteamSAHandler:set_stats", ("stat " + name).c_str());
        lua_pop(L, 2);
    }
    return kvl::script::push_bool(L, handler.set_stats(stats));
}

} // namespace sa_stubs

void SteamSAHandler::register_script_methods(kvl::script::ClassBinding<SteamSAHandler>& binding) {
    binding.method<&SteamSAHandler::init>("init");
    binding.method<&SteamSAHandler::initialized>("initialized");
    binding.method<&SteamSAHandler::store_data>("store_data");
    binding.method<&SteamSAHandler::clear_all_stats>("clear_all_stats");
    binding.function("stats_store_callback", kvl::lua_guarded<sa_stubs::stats_store_callback>);
    binding.function("set_stats", kvl::lua_guarded<sa_stubs::set_stats>);
    binding.function("set_stat", kvl::lua_guarded<sa_stubs::set_stat>);
    binding.method<&SteamSAHandler::get_stat>("get_stat");
    binding.function("achievement_store_callback", kvl::lua_guarded<sa_stubs::achievement_store_callback>);
    binding.method<&SteamSAHandler::set_achievement>("set_achievement");
    binding.method<&SteamSAHandler::achievement_attribute>("achievement_attribute");
    binding.method<&SteamSAHandler::clear_achievement>("clear_achievement");
    binding.method<&SteamSAHandler::has_achievement>("has_achievement");
    binding.function("concurrent_users_callback", kvl::lua_guarded<sa_stubs::concurrent_users_callback>);
    binding.method<&SteamSAHandler::refresh_concurrent_users>("get_concurrent_users");
}

void SteamUserSAViewer::register_script_methods(kvl::script::ClassBinding<SteamUserSAViewer>& binding) {
    binding.method<&SteamUserSAViewer::state>("state");
    binding.method<&SteamUserSAViewer::refresh>("refresh");
    binding.method<&SteamUserSAViewer::get_stat>("get_stat");
    binding.method<&SteamUserSAViewer::has_achievement>("has_achievement");
}

} // namespace zq
