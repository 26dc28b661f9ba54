#pragma once
// Leaderboards tied to the local user's stats: a script maps leaderboard
// names to stat names, the handler finds each board once, uploads every
// mapped stat as its board's score on request and downloads ranges of a
// board's entries. One request of each kind at a time.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/stiff_object.h"

#include "platform/steam/steam_callbacks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zq {

class SteamLBHandler : public kvl::ScriptReference<SteamLBHandler>, public kvl::StiffObject {
public:
    static constexpr uint32_t TYPE_ID = 1006437651;
    static constexpr const char* TYPE_NAME = "SteamLBHandler";

    struct Mapping {
        std::string stat;
        std::string leaderboard;
        uint64_t handle = 0; // 0 until found; stays 0 for a board Steam lacks
    };

    SteamLBHandler() = default;
    ~SteamLBHandler() override;
    SteamLBHandler(const SteamLBHandler&) = delete;
    SteamLBHandler& operator=(const SteamLBHandler&) = delete;

    // The Steam singleton owns the handler.
    void on_script_release() override {}

    // Leaderboard name -> stat name; the boards are found in name order.
    // Once every board had its answer, further tables are ignored.
    void register_lb_stat_mapping(const std::map<std::string, std::string>& mapping);
    // Uploads every mapped stat in board order; false while a chain runs or
    // when none could start (the storage-done callback has run then).
    bool synchronize_to_steam();
    // True without a request for a board not mapped or not found.
    bool request_lb_score(const std::string& leaderboard, int32_t request, int32_t first, int32_t last);

    kvl::ScriptRef& mappings_done_callback() { return _mappings_done_callback; }
    kvl::ScriptRef& storage_done_callback() { return _storage_done_callback; }
    kvl::ScriptRef& entries_callback() { return _entries_callback; }

    const std::vector<Mapping>& mappings() const { return _mappings; }
    bool loaded() const { return _leaderboards_loaded; }
    bool finding() const { return _finding; }
    bool uploading() const { return _uploading; }
    bool downloading() const { return _downloading; }

    static void register_script_methods(kvl::script::ClassBinding<SteamLBHandler>& binding);

private:
    void find_next_leaderboard();
    void on_find_leaderboard(const LeaderboardFindResult_t& answer, bool io_failure);
    bool upload_stats();
    void on_score_uploaded(const LeaderboardScoreUploaded_t& answer, bool io_failure);
    void end_upload_chain();
    void on_scores_downloaded(const LeaderboardScoresDownloaded_t& answer, bool io_failure);
    void call_mappings_done();
    void cancel_find();

    std::vector<Mapping> _mappings;
    uint32_t _active_load_index = 0;
    uint32_t _active_store_index = 0;
    SteamAPICall_t _find_call = 0;
    SteamAPICall_t _upload_call = 0;
    SteamAPICall_t _download_call = 0;
    bool _downloading = false;
    bool _uploading = false;
    bool _finding = false;
    bool _leaderboards_loaded = false;
    std::map<std::string, std::string> _upload_results;
    kvl::ScriptRef _entries_callback;
    kvl::ScriptRef _storage_done_callback;
    kvl::ScriptRef _mappings_done_callback;
    // Call results hold a weak copy: an answer that arrives while the
    // handler goes finds it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace zq
