#include "online/steam_leaderboards.h"

#include "online/online_glue.h"

#include "platform/steam/steam_api.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/lua_table.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <cstdio>

namespace zq {

namespace {

void push_text_table(lua_State* L, const std::map<std::string, std::string>& texts) {
    lua_createtable(L, 0, static_cast<int>(texts.size()));
    for (const auto& [key, value] : texts) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}

} // namespace

SteamLBHandler::~SteamLBHandler() {
    *_alive = false;
    if (_find_call)
        SteamAPI_UnregisterCallResult(this, _find_call);
    if (_upload_call)
        SteamAPI_UnregisterCallResult(this, _upload_call);
    if (_download_call)
        SteamAPI_UnregisterCallResult(this, _download_call);
}

void SteamLBHandler::call_mappings_done() { call_listener_callback(_mappings_done_callback); }

void SteamLBHandler::cancel_find() {
    if (_find_call)
        SteamAPI_UnregisterCallResult(this, _find_call);
    _find_call = 0;
    _finding = false;
}

void SteamLBHandler::register_lb_stat_mapping(const std::map<std::string, std::string>& mapping) {
    if (_leaderboards_loaded) {
        kvl::log_inf << "zq::SteamLBHandler::register_lb_stat_mapping : Leaderboards already loaded. Ignoring request."
                     << std::endl;
        call_mappings_done();
        return;
    }
    // An answer still awaited belongs to the list being replaced: it must
    // not land on the new list's first board (or on none at all).
    cancel_find();
    _mappings.clear();
    for (const auto& [leaderboard, stat] : mapping) {
        kvl::log_inf << "zq::SteamLBHandler::register_lb_stat_mapping : leaderboard name(" << leaderboard
                     << "), stat name(" << stat << ")" << std::endl;
        _mappings.push_back({stat, leaderboard, 0});
    }
    _active_load_index = 0;
    if (!_mappings.empty())
        find_next_leaderboard();
}

void SteamLBHandler::find_next_leaderboard() {
    if (_finding)
        return;
    KVL_CHECK_MSG(_active_load_index < _mappings.size(), "STEAM: size mismatch");
    ISteamUserStats* stats = SteamUserStats();
    const SteamAPICall_t call = stats ? stats->FindLeaderboard(_mappings[_active_load_index].leaderboard.c_str()) : 0;
    if (!call)
        return;
    _finding = true;
    _find_call = call;
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallResult(this, call, [this, alive](const void* record, bool io_failure) {
        if (auto live = alive.lock(); live && *live)
            on_find_leaderboard(*static_cast<const LeaderboardFindResult_t*>(record), io_failure);
    });
}

void SteamLBHandler::on_find_leaderboard(const LeaderboardFindResult_t& answer, bool io_failure) {
    _finding = false;
    _find_call = 0;
    Mapping& mapping = _mappings[_active_load_index];
    if (answer.found && !io_failure)
        mapping.handle = answer.leaderboard;
    else
        kvl::log_err << "zq::SteamLBHandler::on_find_leaderboard_callback : current leaderboard_name("
                     << mapping.leaderboard << "), stat name(" << mapping.stat << ") not found" << std::endl;
    ++_active_load_index;
    if (_active_load_index < _mappings.size()) {
        find_next_leaderboard();
        return;
    }
    _active_load_index = 0;
    _leaderboards_loaded = true;
    call_mappings_done();
}

bool SteamLBHandler::synchronize_to_steam() {
    if (!_leaderboards_loaded) {
        kvl::log_err << "zq::SteamLBHandler::synchronize_to_steam : leaderboards not loaded" << std::endl;
        return false;
    }
    if (_uploading) {
        kvl::log_err << "zq::SteamLBHandler::synchronize_to_steam : uploading" << std::endl;
        return false;
    }
    _active_store_index = 0;
    _upload_results.clear();
    for (; _active_store_index < _mappings.size(); ++_active_store_index) {
        if (upload_stats()) {
            _uploading = true;
            return true;
        }
        _upload_results.emplace(_mappings[_active_store_index].leaderboard, "fail");
    }
    kvl::log_err << "zq::SteamLBHandler::synchronize_to_steam : failed to upload stats" << std::endl;
    end_upload_chain();
    return false;
}

bool SteamLBHandler::upload_stats() {
    KVL_CHECK_MSG(_active_store_index < _mappings.size(), "STEAM: size mismatch");
    const Mapping& mapping = _mappings[_active_store_index];
    if (mapping.handle == 0) {
        kvl::log_err << "zq::SteamLBHandler::upload_stats invalid handle" << std::endl;
        return false;
    }
    ISteamUserStats* stats = SteamUserStats();
    int32_t value = -1;
    if (!stats || !stats->GetStat(mapping.stat.c_str(), &value)) {
        kvl::log_err << "zq::SteamLBHandler::upload_stats : get stat failed" << std::endl;
        return false;
    }
    const SteamAPICall_t call = stats->UploadLeaderboardScore(mapping.handle, kUploadForceUpdate, value, nullptr, 0);
    if (!call) {
        kvl::log_err << "zq::SteamLBHandler::upload_stats : callback handle fail" << std::endl;
        return false;
    }
    _upload_call = call;
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallResult(this, call, [this, alive](const void* record, bool io_failure) {
        if (auto live = alive.lock(); live && *live)
            on_score_uploaded(*static_cast<const LeaderboardScoreUploaded_t*>(record), io_failure);
    });
    return true;
}

void SteamLBHandler::on_score_uploaded(const LeaderboardScoreUploaded_t& answer, bool io_failure) {
    _uploading = false;
    _upload_call = 0;
    ISteamUserStats* stats = SteamUserStats();
    const char* named = stats ? stats->GetLeaderboardName(answer.leaderboard) : nullptr;
    const std::string name = named ? named : "";
    if (io_failure || answer.success != 1) {
        kvl::log_err << "[ENGINE] : FAILED TO UPLOAD SCORE TO LEADERBOARD" << std::endl;
        _upload_results.emplace(name, "fail");
    } else {
        _upload_results.emplace(name, "success");
    }
    for (++_active_store_index; _active_store_index < _mappings.size(); ++_active_store_index) {
        if (upload_stats()) {
            _uploading = true;
            return;
        }
        kvl::log_err << "zq::SteamLBHandler::on_score_uploaded_callback : failed to upload stats for leaderboard : << "
                     << _mappings[_active_store_index].leaderboard << std::endl;
        _upload_results.emplace(_mappings[_active_store_index].leaderboard, "fail");
        if (_active_store_index + 1 == _mappings.size())
            kvl::log_err << "zq::SteamLBHandler::on_score_uploaded_callback : failed to upload stats" << std::endl;
    }
    end_upload_chain();
}

void SteamLBHandler::end_upload_chain() {
    _uploading = false;
    _active_store_index = 0;
    // The script may start the next chain from its callback: hand it a copy.
    const std::map<std::string, std::string> results = _upload_results;
    call_stored_callback(_storage_done_callback, [&](lua_State* L) { push_text_table(L, results); });
}

bool SteamLBHandler::request_lb_score(const std::string& leaderboard, int32_t request, int32_t first, int32_t last) {
    if (!_leaderboards_loaded || _uploading || _downloading)
        return false;
    const Mapping* mapping = nullptr;
    for (const Mapping& m : _mappings)
        if (m.leaderboard == leaderboard) {
            mapping = &m;
            break;
        }
    if (!mapping || mapping->handle == 0)
        return true;
    ISteamUserStats* stats = SteamUserStats();
    const SteamAPICall_t call = stats ? stats->DownloadLeaderboardEntries(mapping->handle, request, first, last) : 0;
    // A refused download has no answer to wait for: keeping the flag would
    // refuse every later request.
    if (!call)
        return false;
    _downloading = true;
    _download_call = call;
    std::weak_ptr<bool> alive = _alive;
    SteamAPI_RegisterCallResult(this, call, [this, alive](const void* record, bool io_failure) {
        if (auto live = alive.lock(); live && *live)
            on_scores_downloaded(*static_cast<const LeaderboardScoresDownloaded_t*>(record), io_failure);
    });
    return true;
}

void SteamLBHandler::on_scores_downloaded(const LeaderboardScoresDownloaded_t& answer, bool) {
    _downloading = false;
    _download_call = 0;
    ISteamUserStats* stats = SteamUserStats();
    ISteamFriends* friends = SteamFriends();
    std::map<std::string, std::string> entries;
    for (int32_t i = 0; stats && i < answer.entry_count; ++i) {
        LeaderboardEntry_t entry;
        if (!stats->GetDownloadedLeaderboardEntry(answer.entries, i, &entry, nullptr, 0))
            continue;
        const char* persona = friends ? friends->GetFriendPersonaName(entry.user) : nullptr;
        char text[256] = {};
        std::snprintf(text, sizeof text, "%d:%d", int(entry.global_rank), int(entry.score));
        // Two users of one persona name: the first (better ranked) stays.
        entries.emplace(persona ? persona : "", text);
    }
    call_stored_callback(_entries_callback, [&](lua_State* L) { push_text_table(L, entries); });
}

namespace lb_stubs {

SteamLBHandler& self(lua_State* L, const char* method) { return self_of<SteamLBHandler>(L, method); }

int register_mappings(lua_State* L) {
    SteamLBHandler& handler = self(L, "register_mappings");
    if (lua_type(L, 2) != LUA_TTABLE)
        kvl::script::refuse_argument(L, "SteamLBHandler:register_mappings", 2, "mappings",
                                     "a table of leaderboard names to stat names", luaL_typename(L, 2));
    handler.register_lb_stat_mapping(kvl::LuaTable(L, 2).to_string_map());
    return 0;
}

int register_mappings_done_callback(lua_State* L) {
    return kvl::script::push_bool(
        L, store_callback(L, 2, self(L, "register_mappings_done_callback").mappings_done_callback()));
}

int register_storage_done_callback(lua_State* L) {
    return kvl::script::push_bool(
        L, store_callback(L, 2, self(L, "register_storage_done_callback").storage_done_callback()));
}

int register_entries_callback(lua_State* L) {
    return kvl::script::push_bool(L, store_callback(L, 2, self(L, "register_entries_callback").entries_callback()));
}

int request_lb_score(lua_State* L) {
    SteamLBHandler& handler = self(L, "request_lb_score");
    const char* call = "SteamLBHandler:request_lb_score";
    const std::string leaderboard = kvl::script::string_at(L, 2);
    const int32_t request = integer_argument(L, 3, 3, call, "request type");
    const int32_t first = integer_argument(L, 4, 4, call, "first entry");
    const int32_t last = integer_argument(L, 5, 5, call, "last entry");
    return kvl::script::push_bool(L, handler.request_lb_score(leaderboard, request, first, last));
}

} // namespace lb_stubs

void SteamLBHandler::register_script_methods(kvl::script::ClassBinding<SteamLBHandler>& binding) {
    binding.function("register_mappings", kvl::lua_guarded<lb_stubs::register_mappings>);
    binding.function("register_mappings_done_callback", kvl::lua_guarded<lb_stubs::register_mappings_done_callback>);
    binding.method<&SteamLBHandler::synchronize_to_steam>("request_storage");
    binding.function("register_storage_done_callback", kvl::lua_guarded<lb_stubs::register_storage_done_callback>);
    binding.function("request_lb_score", kvl::lua_guarded<lb_stubs::request_lb_score>);
    binding.function("register_entries_callback", kvl::lua_guarded<lb_stubs::register_entries_callback>);
}

} // namespace zq
