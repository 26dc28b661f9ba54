#include "platform/steam/steam_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/steam/steam_bytes.h"
#include "platform/steam/steam_log.h"
#include "platform/steam/steam_text.h"

namespace platform::steam {

namespace {

constexpr uint32_t kLeaderboardMagic = 0x424C564B; // "KVLB"
constexpr uint8_t kLeaderboardVersion = 1;
constexpr size_t kLeaderboardHeader = 9;
constexpr size_t kLeaderboardEntrySize = 8;

bool steam_line_is(const TextLine& line, const char* word, size_t fields) {
    return line[0] == word && line.size() == fields;
}

std::optional<int32_t> steam_int32(const std::string& text) {
    auto v = parse_text_integer(text, INT32_MIN, INT32_MAX);
    return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt;
}

std::optional<bool> steam_flag(const std::string& text) {
    if (text == "0" || text == "1")
        return text == "1";
    return std::nullopt;
}

bool steam_bound(const std::string& text, std::optional<int32_t>& into) {
    if (text == "-")
        return true;
    into = steam_int32(text);
    return into.has_value();
}

} // namespace

const StatRule* AppSchema::stat(const std::string& name) const {
    for (auto& s : stats)
        if (s.name == name)
            return &s;
    return nullptr;
}

const AchievementRule* AppSchema::achievement(const std::string& name) const {
    for (auto& a : achievements)
        if (a.name == name)
            return &a;
    return nullptr;
}

std::optional<AppSchema> parse_schema(const uint8_t* data, size_t size, std::string& reason) {
    auto lines = parse_text_file(data, size, "kvl-steam-schema", 1, reason);
    if (!lines)
        return std::nullopt;
    AppSchema schema;
    std::set<std::string> stats, achievements, boards;
    for (auto& line : *lines) {
        if (steam_line_is(line, "stat", 6)) {
            StatRule rule;
            rule.name = line[1];
            auto value = steam_int32(line[2]);
            auto only = steam_flag(line[5]);
            if (!value || !steam_bound(line[3], rule.minimum) || !steam_bound(line[4], rule.maximum) || !only ||
                !stats.insert(rule.name).second) {
                reason = "a bad stat line: " + line[1];
                return std::nullopt;
            }
            rule.default_value = *value;
            rule.increment_only = *only;
            if ((rule.minimum && *value < *rule.minimum) || (rule.maximum && *value > *rule.maximum)) {
                reason = "a stat's default outside its bounds: " + line[1];
                return std::nullopt;
            }
            schema.stats.push_back(std::move(rule));
        } else if (steam_line_is(line, "achievement", 5)) {
            auto hidden = steam_flag(line[4]);
            if (!hidden || !achievements.insert(line[1]).second) {
                reason = "a bad achievement line: " + line[1];
                return std::nullopt;
            }
            schema.achievements.push_back({line[1], line[2], line[3], *hidden});
        } else if (steam_line_is(line, "leaderboard", 3)) {
            if ((line[2] != "ascending" && line[2] != "descending") || line[1].size() > kMaxLeaderboardName ||
                !boards.insert(line[1]).second) {
                reason = "a bad leaderboard line: " + line[1];
                return std::nullopt;
            }
            schema.leaderboards.push_back({line[1], line[2] == "descending"});
        } else {
            reason = "an unknown line: " + line[0];
            return std::nullopt;
        }
    }
    return schema;
}

std::optional<std::vector<std::string>> parse_languages(const uint8_t* data, size_t size, std::string& reason) {
    auto lines = parse_text_file(data, size, "kvl-steam-languages", 1, reason);
    if (!lines)
        return std::nullopt;
    std::vector<std::string> languages;
    for (auto& line : *lines) {
        if (!steam_line_is(line, "language", 2)) {
            reason = "an unknown line: " + line[0];
            return std::nullopt;
        }
        languages.push_back(line[1]);
    }
    return languages;
}

std::optional<Profile> parse_profile(const uint8_t* data, size_t size, std::string& reason) {
    auto lines = parse_text_file(data, size, "kvl-steam-profile", 1, reason);
    if (!lines)
        return std::nullopt;
    Profile profile;
    std::set<std::string> seen;
    for (auto& line : *lines) {
        bool good = line.size() == 2;
        if (good && line[0] == "friend") {
            auto account = parse_text_integer(line[1], 1, UINT32_MAX);
            good = account.has_value();
            if (good)
                profile.friends.push_back(uint32_t(*account));
        } else if (good && !seen.insert(line[0]).second) {
            good = false;
        } else if (good && line[0] == "name") {
            profile.persona_name = line[1];
        } else if (good && line[0] == "language") {
            profile.language = line[1];
        } else if (good && line[0] == "low_violence") {
            auto flag = steam_flag(line[1]);
            good = flag.has_value();
            profile.low_violence = flag.value_or(false);
        } else if (good && line[0] == "state") {
            auto state = parse_text_integer(line[1], 1, 4);
            good = state.has_value();
            profile.state = int(state.value_or(1));
        } else {
            good = false;
        }
        if (!good) {
            reason = "a bad line: " + line[0];
            return std::nullopt;
        }
    }
    return profile;
}

std::optional<UserStats> parse_user_stats(const uint8_t* data, size_t size, std::string& reason) {
    auto lines = parse_text_file(data, size, "kvl-steam-stats", 1, reason);
    if (!lines)
        return std::nullopt;
    UserStats stats;
    for (auto& line : *lines) {
        bool good = false;
        if (steam_line_is(line, "stat", 3)) {
            auto value = steam_int32(line[2]);
            good = value && stats.stats.emplace(line[1], *value).second;
        } else if (steam_line_is(line, "achievement", 2)) {
            good = stats.achievements.insert(line[1]).second;
        }
        if (!good) {
            reason = "a bad line: " + line[0];
            return std::nullopt;
        }
    }
    return stats;
}

std::vector<uint8_t> encode_user_stats(const UserStats& stats) {
    TextWriter out("kvl-steam-stats", 1);
    for (auto& [name, value] : stats.stats)
        out.line({"stat", name, std::to_string(value)});
    for (auto& name : stats.achievements)
        out.line({"achievement", name});
    return out.bytes();
}

std::optional<std::vector<LeaderboardEntry>> parse_leaderboard(const uint8_t* data, size_t size,
                                                               std::string& reason) {
    if (!data || size < kLeaderboardHeader) {
        reason = "a cut header";
        return std::nullopt;
    }
    ByteReader in(data, size);
    if (in.u32() != kLeaderboardMagic || in.u8() != kLeaderboardVersion) {
        reason = "not a leaderboard of version 1";
        return std::nullopt;
    }
    const uint32_t count = in.u32();
    if (in.left() / kLeaderboardEntrySize != count || in.left() % kLeaderboardEntrySize != 0) {
        reason = "a length that is not its count's";
        return std::nullopt;
    }
    std::vector<LeaderboardEntry> entries(count);
    std::set<uint32_t> accounts;
    for (auto& e : entries) {
        e.account = in.u32();
        e.score = int32_t(in.u32());
        if (e.account == 0 || !accounts.insert(e.account).second) {
            reason = "a bad or repeated account";
            return std::nullopt;
        }
    }
    return entries;
}

std::vector<uint8_t> encode_leaderboard(const std::vector<LeaderboardEntry>& entries) {
    ByteWriter out;
    out.u32(kLeaderboardMagic);
    out.u8(kLeaderboardVersion);
    out.u32(uint32_t(entries.size()));
    for (auto& e : entries) {
        out.u32(e.account);
        out.u32(uint32_t(e.score));
    }
    return out.bytes;
}

std::string leaderboard_file_name(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    std::string file;
    for (unsigned char c : name) {
        file.push_back(digits[c >> 4]);
        file.push_back(digits[c & 15]);
    }
    return file + ".lb";
}

std::optional<uint32_t> parse_app_id(const uint8_t* data, size_t size) {
    if (!data)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.size() >= 1 && text.back() == '\n')
        text.pop_back();
    if (text.size() >= 1 && text.back() == '\r')
        text.pop_back();
    if (text.empty() || text[0] == '-')
        return std::nullopt;
    auto value = parse_text_integer(text, 1, UINT32_MAX);
    return value ? std::optional<uint32_t>(uint32_t(*value)) : std::nullopt;
}

uint32_t read_app_id_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint8_t bytes[64];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    auto id = n > 0 && size_t(n) < sizeof bytes ? parse_app_id(bytes, size_t(n)) : std::nullopt;
    if (!id)
        warn("platform::steam::read_app_id_file skips a bad file: " + path);
    return id.value_or(0);
}

} // namespace platform::steam
