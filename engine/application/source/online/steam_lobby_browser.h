#pragma once
// "LobbyBrowser": a script's search of the lobby list, with filters on
// lobby data, free slots, distance and the number of results, and interest
// keys a lobby must carry before the script sees it. Scripts own it.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include "platform/steam/steam_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zq {

// The filters, the results and the Steam registrations of a browser.
template <class Owner>
class SteamLobbyBrowser {
public:
    struct Filter {
        bool text = false;
        char value[64] = {};
        int32_t number = 0;
        int32_t comparison = 0;
    };
    struct Entry {
        uint64_t lobby = 0;
        bool complete = false;
    };

    explicit SteamLobbyBrowser(Owner* owner) : _owner(owner) {}
    virtual ~SteamLobbyBrowser();
    SteamLobbyBrowser(const SteamLobbyBrowser&) = delete;
    SteamLobbyBrowser& operator=(const SteamLobbyBrowser&) = delete;

    // Ignored while a request runs; every stored filter goes with each request.
    void refresh();
    void set_text_filter(const std::string& key, const std::string& value, int32_t comparison);
    void set_number_filter(const std::string& key, int32_t value, int32_t comparison);
    void remove_filter(const std::string& key) { _filters.erase(key); }
    void clear_filters() { _filters.clear(); }
    void set_slots(int32_t slots) { _slots = slots; }
    void set_distance(int32_t distance) { _distance = distance; }
    void set_result_count(int32_t count) { _result_count = count; }
    // Splits at ";,:." and keeps every piece that is not empty.
    void add_interest_keys(const std::string& text);
    void clear_interest_keys() { _interest_keys.clear(); }

    const std::map<std::string, Filter>& filters() const { return _filters; }
    const std::vector<Entry>& results() const { return _results; }
    const std::vector<std::string>& interest_keys() const { return _interest_keys; }
    bool query_pending() const { return _query_pending; }

private:
    void on_match(const LobbyMatchList_t& list);
    void on_update(const LobbyDataUpdate_t& update);
    // The first interest key the lobby lacks; empty when it has them all.
    std::string missing_key(uint64_t lobby) const;

    Owner* _owner;
    SteamAPICall_t _call = 0;
    std::map<std::string, Filter> _filters;
    int32_t _slots = -1;
    int32_t _distance = -1;
    int32_t _result_count = -1;
    std::vector<Entry> _results;
    std::vector<std::string> _interest_keys;
    bool _updates_registered = false;
    bool _query_pending = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class ScriptSteamLobbyBrowser : public kvl::OwnedScriptReference<ScriptSteamLobbyBrowser> {
public:
    // Its own id: a browser must never pass for a "SteamId".
    static constexpr uint32_t TYPE_ID = 1006437655;
    static constexpr const char* TYPE_NAME = "LobbyBrowser";

    ScriptSteamLobbyBrowser() = default;
    ~ScriptSteamLobbyBrowser() override;

    void on_script_release() override;
    void forget_callbacks();

    SteamLobbyBrowser<ScriptSteamLobbyBrowser>& browser() { return _browser; }
    kvl::ScriptRef& match_callback() { return _match_callback; }
    kvl::ScriptRef& update_callback() { return _update_callback; }

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamLobbyBrowser>& binding);

private:
    SteamLobbyBrowser<ScriptSteamLobbyBrowser> _browser{this};
    kvl::ScriptRef _match_callback;
    kvl::ScriptRef _update_callback;
};

} // namespace zq
