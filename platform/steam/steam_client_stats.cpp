// The user-stats side of a participant: the user's stats and achievements
// of the app against its schema, other users' stats, current players and
// the app's leaderboards.
#include <algorithm>
#include <cstring>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_read.h"

namespace platform::steam {

namespace {

// Other users' stats kept at once; the oldest request's go first.
constexpr size_t kOtherStatsKept = 64;

UserStats steam_defaults(const AppSchema& schema) {
    UserStats stats;
    for (auto& rule : schema.stats)
        stats.stats[rule.name] = rule.default_value;
    return stats;
}

// The file's values of the schema's stats over their defaults; achievements
// the schema does not name are left out.
UserStats steam_over_defaults(const AppSchema& schema, const UserStats& file) {
    UserStats stats = steam_defaults(schema);
    for (auto& [name, value] : file.stats)
        if (stats.stats.count(name))
            stats.stats[name] = value;
    for (auto& name : file.achievements)
        if (schema.achievement(name))
            stats.achievements.insert(name);
    return stats;
}

bool steam_breaks(const StatRule& rule, int32_t value, int32_t stored) {
    return (rule.minimum && value < *rule.minimum) || (rule.maximum && value > *rule.maximum) ||
           (rule.increment_only && value < stored);
}

} // namespace

const AppSchema& Client::schema() {
    if (!_schema) {
        auto read = read_root_file(*_root, "apps/" + std::to_string(app_id()) + "/schema.txt", parse_schema,
                                   "platform::steam::Client::schema");
        _schema = read ? std::move(*read) : AppSchema{};
    }
    return *_schema;
}

std::string Client::stats_file(uint32_t account) const {
    return "users/" + std::to_string(account) + "/apps/" + std::to_string(app_id()) + "/stats.txt";
}

bool Client::request_current_stats() {
    if (!_user_id)
        return false;
    _schema.reset(); // the schema may have changed since
    const AppSchema& rules = schema();
    bool failed = false;
    auto bytes = _root->read_file(stats_file(uint32_t(_user_id)), &failed);
    UserStats file;
    int32_t result = failed ? kResultFail : kResultOk;
    if (bytes) {
        std::string reason;
        if (auto parsed = parse_user_stats(bytes->data(), bytes->size(), reason)) {
            file = std::move(*parsed);
        } else {
            warn("platform::steam::Client::request_current_stats skips a bad file: " + stats_file(uint32_t(_user_id)) +
                 " (" + reason + ")");
            result = kResultFail;
        }
    }
    _stats = _stored = steam_over_defaults(rules, file);
    _unlocked_since_store.clear();
    _stats_loaded = true;
    UserStatsReceived_t record;
    record.game_id = game_id();
    record.result = result;
    record.user = _user_id;
    queue_callback(UserStatsReceived_t::k_iCallback, &record, sizeof record);
    return true;
}

bool Client::get_stat(const std::string& name, int32_t& value) const {
    auto it = _stats.stats.find(name);
    if (!_stats_loaded || it == _stats.stats.end())
        return false;
    value = it->second;
    return true;
}

bool Client::set_stat(const std::string& name, int32_t value) {
    auto it = _stats.stats.find(name);
    if (!_stats_loaded || it == _stats.stats.end())
        return false;
    it->second = value;
    return true;
}

bool Client::get_achievement(const std::string& name, bool& achieved) const {
    if (!_stats_loaded || !_schema || !_schema->achievement(name))
        return false;
    achieved = _stats.achievements.count(name) != 0;
    return true;
}

bool Client::set_achievement(const std::string& name) {
    if (!_stats_loaded || !_schema || !_schema->achievement(name))
        return false;
    if (_stats.achievements.insert(name).second && !_stored.achievements.count(name))
        _unlocked_since_store.push_back(name);
    return true;
}

bool Client::clear_achievement(const std::string& name) {
    if (!_stats_loaded || !_schema || !_schema->achievement(name))
        return false;
    _stats.achievements.erase(name);
    std::erase(_unlocked_since_store, name);
    return true;
}

bool Client::store_stats() {
    if (!_stats_loaded)
        return false;
    UserStatsStored_t stored;
    stored.game_id = game_id();
    bool broken = false;
    for (auto& rule : _schema->stats) {
        int32_t& value = _stats.stats[rule.name];
        const int32_t before = _stored.stats[rule.name];
        if (steam_breaks(rule, value, before)) {
            value = before;
            broken = true;
        }
    }
    const std::string file = stats_file(uint32_t(_user_id));
    if (broken) {
        stored.result = kResultInvalidParam;
    } else if (!_root->make_folders(file.substr(0, file.rfind('/'))) ||
               !_root->write_file(file, encode_user_stats(_stats))) {
        warn("platform::steam::Client::store_stats cannot write " + file);
        stored.result = kResultFail;
    } else {
        stored.result = kResultOk;
        _stored = _stats;
    }
    queue_callback(UserStatsStored_t::k_iCallback, &stored, sizeof stored);
    if (stored.result != kResultOk)
        return true;
    for (auto& name : _unlocked_since_store) {
        UserAchievementStored_t won;
        won.game_id = game_id();
        std::strncpy(won.name, name.c_str(), sizeof won.name - 1);
        queue_callback(UserAchievementStored_t::k_iCallback, &won, sizeof won);
    }
    _unlocked_since_store.clear();
    return true;
}

std::string Client::achievement_attribute(const std::string& name, const std::string& key) const {
    const AchievementRule* rule = _schema ? _schema->achievement(name) : nullptr;
    if (!rule)
        return {};
    if (key == "name")
        return rule->display_name;
    if (key == "desc")
        return rule->description;
    if (key == "hidden")
        return rule->hidden ? "1" : "0";
    return {};
}

bool Client::reset_all_stats(bool achievements_too) {
    if (!_stats_loaded)
        return false;
    UserStats reset = steam_defaults(*_schema);
    if (!achievements_too)
        reset.achievements = _stored.achievements;
    const std::string file = stats_file(uint32_t(_user_id));
    if (!_root->make_folders(file.substr(0, file.rfind('/'))) || !_root->write_file(file, encode_user_stats(reset)))
        return false;
    _stats = _stored = reset;
    _unlocked_since_store.clear();
    return true;
}

SteamAPICall_t Client::request_user_stats(uint64_t user) {
    UserStatsReceived_t record;
    record.game_id = game_id();
    record.user = user;
    record.result = kResultFail;
    bool failed = false;
    const AppSchema& rules = schema();
    if (id_is_valid(user) && id_account_type(user) == kAccountTypeIndividual) {
        auto file = read_root_file(*_root, stats_file(uint32_t(user)), parse_user_stats,
                                   "platform::steam::Client::request_user_stats", &failed);
        _other_stats.erase(user);
        if (file) {
            if (_other_stats.size() >= kOtherStatsKept)
                _other_stats.erase(_other_stats.begin());
            _other_stats[user] = steam_over_defaults(rules, *file);
            record.result = kResultOk;
        }
    }
    return queue_call_result(UserStatsReceived_t::k_iCallback, &record, sizeof record, failed);
}

bool Client::get_user_stat(uint64_t user, const std::string& name, int32_t& value) const {
    auto kept = _other_stats.find(user);
    if (kept == _other_stats.end())
        return false;
    auto it = kept->second.stats.find(name);
    if (it == kept->second.stats.end())
        return false;
    value = it->second;
    return true;
}

bool Client::get_user_achievement(uint64_t user, const std::string& name, bool& achieved) const {
    auto kept = _other_stats.find(user);
    if (kept == _other_stats.end() || !_schema || !_schema->achievement(name))
        return false;
    achieved = kept->second.achievements.count(name) != 0;
    return true;
}

SteamAPICall_t Client::request_current_players() {
    NumberOfCurrentPlayers_t record;
    record.success = 1;
    for (auto& process : _root->live_processes())
        if (process.record.user_id && process.record.app_id == app_id())
            ++record.players;
    return queue_call_result(NumberOfCurrentPlayers_t::k_iCallback, &record, sizeof record, false);
}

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
