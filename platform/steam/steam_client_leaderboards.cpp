// The app's leaderboards for a participant: one file per board, rewritten
// under the root's lock by each upload and ranked by each reader.
#include <algorithm>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_read.h"

namespace platform::steam {

const LeaderboardRule* Client::board_rule(uint64_t board) {
    const AppSchema& rules = schema();
    return board >= 1 && board <= rules.leaderboards.size() ? &rules.leaderboards[board - 1] : nullptr;
}

SteamAPICall_t Client::find_leaderboard(const std::string& name) {
    LeaderboardFindResult_t record;
    const AppSchema& rules = schema();
    for (size_t i = 0; i < rules.leaderboards.size(); ++i)
        if (rules.leaderboards[i].name == name) {
            record.leaderboard = i + 1;
            record.found = 1;
        }
    return queue_call_result(LeaderboardFindResult_t::k_iCallback, &record, sizeof record, false);
}

std::string Client::leaderboard_name(uint64_t board) const {
    return _schema && board >= 1 && board <= _schema->leaderboards.size() ? _schema->leaderboards[board - 1].name
                                                                          : std::string();
}

std::vector<LeaderboardEntry> Client::ranked_board(const LeaderboardRule& rule, bool& failed) const {
    auto entries = read_root_file(*_root,
                                  "apps/" + std::to_string(app_id()) + "/leaderboards/" +
                                      leaderboard_file_name(rule.name),
                                  parse_leaderboard, "platform::steam::Client::download_entries", &failed);
    if (!entries)
        return {};
    // Equal scores keep upload order: who reached a score first ranks first.
    std::stable_sort(entries->begin(), entries->end(), [&](const LeaderboardEntry& a, const LeaderboardEntry& b) {
        return rule.descending ? a.score > b.score : a.score < b.score;
    });
    return std::move(*entries);
}

SteamAPICall_t Client::upload_score(uint64_t board, int method, int32_t score) {
    LeaderboardScoreUploaded_t record;
    record.leaderboard = board;
    record.score = score;
    const LeaderboardRule* rule = board_rule(board);
    if (!rule || !_user_id || (method != kUploadKeepBest && method != kUploadForceUpdate))
        return 0;
    const uint32_t account = uint32_t(_user_id);
    const std::string folder = "apps/" + std::to_string(app_id()) + "/leaderboards";
    const std::string file = folder + "/" + leaderboard_file_name(rule->name);
    bool damaged = false;
    bool failed = false;
    const auto before = ranked_board(*rule, failed);
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].account == account)
            record.global_rank_previous = int32_t(i + 1);
    auto change = [&](std::optional<std::vector<uint8_t>> old) -> std::optional<std::vector<uint8_t>> {
        std::vector<LeaderboardEntry> entries;
        if (old) {
            std::string reason;
            auto parsed = parse_leaderboard(old->data(), old->size(), reason);
            if (!parsed) {
                // Others' entries are not thrown away for ours.
                warn("platform::steam::Client::upload_score skips a bad file: " + file + " (" + reason + ")");
                damaged = true;
                return std::nullopt;
            }
            entries = std::move(*parsed);
        }
        auto mine = std::find_if(entries.begin(), entries.end(),
                                 [&](const LeaderboardEntry& e) { return e.account == account; });
        if (mine != entries.end()) {
            const bool better = rule->descending ? score > mine->score : score < mine->score;
            if (method == kUploadKeepBest && !better) {
                record.success = 1;
                return std::nullopt;
            }
            entries.erase(mine);
        }
        entries.push_back({account, score});
        record.success = 1;
        record.score_changed = 1;
        return encode_leaderboard(entries);
    };
    const bool written = _root->make_folders(folder) && _root->update_file(file, change);
    const bool io_failure = !written && !record.success && !damaged;
    if (record.success) {
        auto ranked = ranked_board(*rule, failed);
        for (size_t i = 0; i < ranked.size(); ++i)
            if (ranked[i].account == account)
                record.global_rank_new = int32_t(i + 1);
    }
    return queue_call_result(LeaderboardScoreUploaded_t::k_iCallback, &record, sizeof record, io_failure);
}

SteamAPICall_t Client::download_entries(uint64_t board, int request, int first, int last) {
    const LeaderboardRule* rule = board_rule(board);
    if (!rule || request < kLeaderboardGlobal || request > kLeaderboardFriends)
        return 0;
    bool failed = false;
    const auto ranked = ranked_board(*rule, failed);
    _downloaded.clear();
    auto take = [&](size_t index) {
        LeaderboardEntry_t entry;
        entry.user = steam::user_id(ranked[index].account);
        entry.global_rank = int32_t(index + 1);
        entry.score = ranked[index].score;
        _downloaded.push_back(entry);
    };
    const int64_t count = int64_t(ranked.size());
    int64_t own = -1;
    for (int64_t i = 0; i < count; ++i)
        if (steam::user_id(ranked[size_t(i)].account) == _user_id)
            own = i;
    if (request == kLeaderboardGlobal) {
        for (int64_t rank = std::max<int64_t>(first, 1); rank <= std::min<int64_t>(last, count); ++rank)
            take(size_t(rank - 1));
    } else if (request == kLeaderboardAroundUser) {
        if (own >= 0)
            for (int64_t i = std::max<int64_t>(own + first, 0); i <= std::min<int64_t>(own + last, count - 1); ++i)
                take(size_t(i));
    } else {
        const auto friends_of = friends();
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t user = steam::user_id(ranked[size_t(i)].account);
            if (user == _user_id || std::find(friends_of.begin(), friends_of.end(), user) != friends_of.end())
                take(size_t(i));
        }
    }
    LeaderboardScoresDownloaded_t record;
    record.leaderboard = board;
    record.entries = ++_downloaded_handle;
    record.entry_count = int32_t(_downloaded.size());
    return queue_call_result(LeaderboardScoresDownloaded_t::k_iCallback, &record, sizeof record, failed);
}

bool Client::downloaded_entry(uint64_t entries, int index, LeaderboardEntry_t& entry) const {
    if (entries == 0 || entries != _downloaded_handle || index < 0 || size_t(index) >= _downloaded.size())
        return false;
    entry = _downloaded[size_t(index)];
    return true;
}

} // namespace platform::steam
