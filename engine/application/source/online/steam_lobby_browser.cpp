#include "online/steam_lobby_browser.h"

#include "online/online_glue.h"
#include "online/steam_lobby.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace zq {

template <class Owner>
SteamLobbyBrowser<Owner>::~SteamLobbyBrowser() {
    *_alive = false;
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    if (_updates_registered)
        SteamAPI_UnregisterCallback(this, LobbyDataUpdate_t::k_iCallback);
}

template <class Owner>
void SteamLobbyBrowser<Owner>::set_text_filter(const std::string& key, const std::string& value, int32_t comparison) {
    auto found = _filters.find(key);
    if (found != _filters.end() && value.empty()) {
        _filters.erase(found);
        return;
    }
    Filter filter;
    filter.text = true;
    // The field keeps 63 bytes and its zero byte.
    std::strncpy(filter.value, value.c_str(), sizeof filter.value - 1);
    filter.comparison = comparison;
    _filters[key] = filter;
}

template <class Owner>
void SteamLobbyBrowser<Owner>::set_number_filter(const std::string& key, int32_t value, int32_t comparison) {
    auto found = _filters.find(key);
    if (found != _filters.end() && value == -1) {
        _filters.erase(found);
        return;
    }
    Filter filter;
    filter.number = value;
    filter.comparison = comparison;
    _filters[key] = filter;
}

template <class Owner>
void SteamLobbyBrowser<Owner>::add_interest_keys(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of(";,:.", start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            _interest_keys.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

template <class Owner>
void SteamLobbyBrowser<Owner>::refresh() {
    std::weak_ptr<bool> alive = _alive;
    if (!_updates_registered) {
        SteamAPI_RegisterCallback(this, LobbyDataUpdate_t::k_iCallback, [this, alive](const void* record) {
            auto held = alive.lock();
            if (held && *held)
                on_update(*static_cast<const LobbyDataUpdate_t*>(record));
        });
        _updates_registered = true;
    }
    if (_query_pending)
        return;
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    if (!matchmaking)
        return;
    for (const auto& [key, filter] : _filters) {
        if (filter.text) {
            kvl::log_inf << "refresh() settings STRING filter : " << key << ", " << filter.value << "\n" << std::flush;
            matchmaking->AddRequestLobbyListStringFilter(key.c_str(), filter.value, filter.comparison);
        } else {
            kvl::log_inf << "refresh() settings INT filter : " << key << ", " << filter.number << "\n" << std::flush;
            matchmaking->AddRequestLobbyListNumericalFilter(key.c_str(), filter.number, filter.comparison);
        }
    }
    if (_slots != -1) {
        kvl::log_inf << "refresh() settings SLOTS filter : " << _slots << "\n" << std::flush;
        matchmaking->AddRequestLobbyListFilterSlotsAvailable(_slots);
    }
    if (_result_count != -1) {
        kvl::log_inf << "refresh() max number of lobbies returned : " << _result_count << "\n" << std::flush;
        matchmaking->AddRequestLobbyListResultCountFilter(_result_count);
    }
    if (_distance != -1) {
        if (_distance < 0 || _distance > 3) {
            kvl::log_err << "refresh() INVALID distance filter : " << _distance << "\n" << std::flush;
        } else {
            kvl::log_inf << "refresh() distance filter : " << _distance << "\n" << std::flush;
            matchmaking->AddRequestLobbyListDistanceFilter(_distance);
        }
    }
    if (_call)
        SteamAPI_UnregisterCallResult(this, _call);
    _call = matchmaking->RequestLobbyList();
    if (_call)
        SteamAPI_RegisterCallResult(this, _call, [this, alive](const void* record, bool) {
            auto held = alive.lock();
            if (held && *held)
                on_match(*static_cast<const LobbyMatchList_t*>(record));
        });
    _query_pending = true;
}

template <class Owner>
std::string SteamLobbyBrowser<Owner>::missing_key(uint64_t lobby) const {
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    for (const auto& key : _interest_keys) {
        const char* value = matchmaking ? matchmaking->GetLobbyData(lobby, key.c_str()) : nullptr;
        if (!value || !*value)
            return key;
    }
    return {};
}

template <class Owner>
void SteamLobbyBrowser<Owner>::on_match(const LobbyMatchList_t& list) {
    _call = 0;
    _results.clear();
    _query_pending = false;
    ISteamMatchmaking* matchmaking = SteamMatchmaking();
    for (uint32_t i = 0; matchmaking && i < list.count; ++i) {
        const uint64_t lobby = matchmaking->GetLobbyByIndex(int(i));
        const std::string missing = missing_key(lobby);
        if (!missing.empty()) {
            matchmaking->RequestLobbyData(lobby);
            kvl::log_inf << "on_lobby_match_callback( ) missing interest key ( " << missing << " ) INVALID lobby\n"
                         << std::flush;
        }
        _results.push_back({lobby, missing.empty()});
    }
    // Last: the script may release the browser.
    call_checked_callback(_owner->match_callback(), "zq::ScriptSteamLobbyBrowser::on_match", [](lua_State*) {});
}

template <class Owner>
void SteamLobbyBrowser<Owner>::on_update(const LobbyDataUpdate_t& update) {
    auto entry = std::find_if(_results.begin(), _results.end(),
                              [&](const Entry& e) { return e.lobby == update.lobby; });
    if (entry == _results.end())
        return;
    const std::string missing = missing_key(update.lobby);
    if (!missing.empty())
        kvl::log_inf << "on_lobby_updated_callback( ) missing interest key ( " << missing << " ) INVALID lobby\n"
                     << std::flush;
    entry->complete = missing.empty();
    if (entry->complete)
        call_checked_callback(_owner->update_callback(), "zq::ScriptSteamLobbyBrowser::on_update",
                              [](lua_State*) {});
}

template class SteamLobbyBrowser<ScriptSteamLobbyBrowser>;

ScriptSteamLobbyBrowser::~ScriptSteamLobbyBrowser() { forget_callbacks(); }

void ScriptSteamLobbyBrowser::forget_callbacks() {
    _match_callback.release();
    _update_callback.release();
}

void ScriptSteamLobbyBrowser::on_script_release() {
    forget_callbacks();
    delete this;
}

namespace lobby_browser_stubs {

using Browser = ScriptSteamLobbyBrowser;

// A script's number as an integer; false for anything else or a number
// no integer can hold.
bool browser_integer(lua_State* L, int index, int32_t& value) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const double number = lua_tonumber(L, index);
    if (!std::isfinite(number) || number <= -2147483649.0 || number >= 2147483648.0)
        return false;
    value = int32_t(number);
    return true;
}

int new_browser(lua_State* L) {
    (new ScriptSteamLobbyBrowser())->push(L);
    return 1;
}

int refresh(lua_State* L) {
    self_of<Browser>(L, "refresh").browser().refresh();
    return 0;
}

int lobbies(lua_State* L) {
    Browser& self = self_of<Browser>(L, "lobbies");
    int n = 0;
    for (const auto& entry : self.browser().results())
        n += entry.complete;
    if (n == 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, n, 0);
    int index = 0;
    for (const auto& entry : self.browser().results())
        if (entry.complete) {
            (new ScriptSteamLobby(entry.lobby))->push(L);
            lua_rawseti(L, -2, ++index);
        }
    return 1;
}

int setup_callbacks(lua_State* L) {
    Browser& self = self_of<Browser>(L, "setup_callbacks");
    self.forget_callbacks();
    if (lua_gettop(L) >= 2)
        self.match_callback().set(L, 2);
    if (lua_gettop(L) >= 3)
        self.update_callback().set(L, 3);
    return kvl::script::push_bool(L, true);
}

int clear_interest_keys(lua_State* L) {
    self_of<Browser>(L, "clear_interest_keys").browser().clear_interest_keys();
    return 0;
}

int set_interest_keys(lua_State* L) {
    Browser& self = self_of<Browser>(L, "set_interest_keys");
    if (lua_type(L, 2) == LUA_TSTRING)
        self.browser().add_interest_keys(lua_tostring(L, 2));
    return 0;
}

int clear_lobby_filters(lua_State* L) {
    self_of<Browser>(L, "clear_lobby_filters").browser().clear_filters();
    return 0;
}

int32_t comparison_of(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        const char* text = lua_tostring(L, index);
        const char* words[] = {"<=", "<", "==", ">", ">=", "!="};
        for (int i = 0; i < 6; ++i)
            if (strcasecmp(text, words[i]) == 0)
                return i - 2;
        return 0;
    }
    int32_t number = 0;
    if (browser_integer(L, index, number) && number >= -2 && number <= 3)
        return number;
    return 0;
}

int set_lobby_filter(lua_State* L) {
    Browser& self = self_of<Browser>(L, "set_lobby_filter");
    const int count = lua_gettop(L) - 1;
    if (count == 1) {
        if (lua_type(L, 2) == LUA_TSTRING)
            self.browser().remove_filter(lua_tostring(L, 2));
        return 0;
    }
    if (count < 2 || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    const int32_t comparison = count == 3 ? comparison_of(L, 4) : 0;
    const std::string key = lua_tostring(L, 2);
    if (lua_type(L, 3) == LUA_TSTRING) {
        self.browser().set_text_filter(key, lua_tostring(L, 3), comparison);
    } else {
        int32_t value = 0;
        if (browser_integer(L, 3, value))
            self.browser().set_number_filter(key, value, comparison);
    }
    return 0;
}

int set_lobby_filter_slots(lua_State* L) {
    Browser& self = self_of<Browser>(L, "set_lobby_filter_slots");
    int32_t slots = 0;
    if (browser_integer(L, 2, slots))
        self.browser().set_slots(slots);
    return 0;
}

int clear_lobby_filter_slots(lua_State* L) {
    self_of<Browser>(L, "clear_lobby_filter_slots").browser().set_slots(-1);
    return 0;
}

int set_max_lobby_return_count(lua_State* L) {
    Browser& self = self_of<Browser>(L, "set_max_lobby_return_count");
    int32_t count = 0;
    browser_integer(L, 2, count);
    self.browser().set_result_count(count);
    return 0;
}

int set_distance_filter(lua_State* L) {
    Browser& self = self_of<Browser>(L, "set_distance_filter");
    int32_t distance = 0;
    browser_integer(L, 2, distance);
    self.browser().set_distance(distance);
    return 0;
}

int cancel_query(lua_State* L) {
    self_of<Browser>(L, "cancel_query").forget_callbacks();
    return 0;
}

int text(lua_State* L) {
    self_of<Browser>(L, "tostring");
    return kvl::script::push_text(L, "[LobbyBrowser]");
}

} // namespace lobby_browser_stubs

void ScriptSteamLobbyBrowser::register_script_methods(kvl::script::ClassBinding<ScriptSteamLobbyBrowser>& binding) {
    namespace stubs = lobby_browser_stubs;
    binding.function("new", kvl::lua_guarded<stubs::new_browser>);
    binding.function("refresh", kvl::lua_guarded<stubs::refresh>);
    binding.function("lobbies", kvl::lua_guarded<stubs::lobbies>);
    binding.function("setup_callbacks", kvl::lua_guarded<stubs::setup_callbacks>);
    binding.function("clear_interest_keys", kvl::lua_guarded<stubs::clear_interest_keys>);
    binding.function("set_interest_keys", kvl::lua_guarded<stubs::set_interest_keys>);
    binding.function("clear_lobby_filters", kvl::lua_guarded<stubs::clear_lobby_filters>);
    binding.function("set_lobby_filter", kvl::lua_guarded<stubs::set_lobby_filter>);
    binding.function("set_lobby_filter_slots", kvl::lua_guarded<stubs::set_lobby_filter_slots>);
    binding.function("clear_lobby_filter_slots", kvl::lua_guarded<stubs::clear_lobby_filter_slots>);
    binding.function("set_max_lobby_return_count", kvl::lua_guarded<stubs::set_max_lobby_return_count>);
    binding.function("set_distance_filter", kvl::lua_guarded<stubs::set_distance_filter>);
    binding.function("cancel_query", kvl::lua_guarded<stubs::cancel_query>);
    binding.function("__tostring", kvl::lua_guarded<stubs::text>);
    binding.function("tostring", kvl::lua_guarded<stubs::text>);
}

} // namespace zq
