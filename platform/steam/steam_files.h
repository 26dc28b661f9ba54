#pragma once
// The kinds of file an app and a user keep in the layer's root:
//   apps/<appid>/schema.txt         stats, achievements and leaderboards
//   apps/<appid>/languages.txt      the languages the app offers
//   apps/<appid>/leaderboards/<hex name>.lb   entries (binary)
//   users/<account>/profile.txt     persona name, language, friends
//   users/<account>/apps/<appid>/stats.txt    stat values, achievements won
// Each parser takes the file's bytes whole and refuses them with a reason.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::steam {

struct StatRule {
    std::string name;
    int32_t default_value = 0;
    std::optional<int32_t> minimum, maximum;
    bool increment_only = false;
};

struct AchievementRule {
    std::string name;
    std::string display_name;
    std::string description;
    bool hidden = false;
};

struct LeaderboardRule {
    std::string name;
    bool descending = true; // higher scores rank first
};

struct AppSchema {
    std::vector<StatRule> stats;
    std::vector<AchievementRule> achievements;
    std::vector<LeaderboardRule> leaderboards;
    const StatRule* stat(const std::string& name) const;
    const AchievementRule* achievement(const std::string& name) const;
};

// Persona states: 1 online, 2 busy, 3 away, 4 snooze (0, offline, is never stored).
struct Profile {
    std::string persona_name;
    std::string language;
    bool low_violence = false;
    int state = 1;
    std::vector<uint32_t> friends; // account numbers, in the file's order
};

struct UserStats {
    std::map<std::string, int32_t> stats;
    std::set<std::string> achievements; // those won
    bool operator==(const UserStats&) const = default;
};

struct LeaderboardEntry {
    uint32_t account = 0;
    int32_t score = 0;
    bool operator==(const LeaderboardEntry&) const = default;
};

// Leaderboard names become file names in hex, so they stay short.
constexpr size_t kMaxLeaderboardName = 120;

std::optional<AppSchema> parse_schema(const uint8_t* data, size_t size, std::string& reason);
std::optional<std::vector<std::string>> parse_languages(const uint8_t* data, size_t size, std::string& reason);
std::optional<Profile> parse_profile(const uint8_t* data, size_t size, std::string& reason);
std::optional<UserStats> parse_user_stats(const uint8_t* data, size_t size, std::string& reason);
// Entries in the file's order (upload order); ranking is the reader's.
std::optional<std::vector<LeaderboardEntry>> parse_leaderboard(const uint8_t* data, size_t size,
                                                               std::string& reason);

std::vector<uint8_t> encode_user_stats(const UserStats& stats);
std::vector<uint8_t> encode_leaderboard(const std::vector<LeaderboardEntry>& entries);
std::string leaderboard_file_name(const std::string& name); // lower-case hex of the bytes, ".lb"

// "steam_appid.txt": a decimal app id from 1, a line end allowed after it.
std::optional<uint32_t> parse_app_id(const uint8_t* data, size_t size);
// The file's app id; 0 when it is missing, or with a warning when it holds other text.
uint32_t read_app_id_file(const std::string& path);

} // namespace platform::steam
