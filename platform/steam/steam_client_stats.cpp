// The user-stats side of a participant: the user's stats and achievements
// of the app against its schema, other users' stats and current players.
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

} // namespace platform::steam
