// The friends, apps, utilities and user-stats interfaces of the process's
// participant. Each exists only while SteamAPI_Init holds.
#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"

namespace {

using platform::steam::Client;
using platform::steam::process_client;

// The participant of a process whose user started the layer.
Client* steam_user_client() { return platform::steam::is_initialized() ? process_client() : nullptr; }

class ProcessFriends final : public ISteamFriends {
public:
    const char* GetPersonaName() override {
        _own = steam_user_client() ? steam_user_client()->persona_name(steam_user_client()->user_id()) : "";
        return _own.c_str();
    }
    const char* GetFriendPersonaName(uint64_t user) override {
        _other = steam_user_client() ? steam_user_client()->persona_name(user) : "";
        return _other.c_str();
    }
    int GetFriendCount(int flags) override {
        return steam_user_client() && (flags & kFriendFlagImmediate) ? int(steam_user_client()->friends().size())
                                                                      : 0;
    }
    uint64_t GetFriendByIndex(int index, int flags) override {
        if (!steam_user_client() || !(flags & kFriendFlagImmediate) || index < 0)
            return 0;
        auto friends = steam_user_client()->friends();
        return size_t(index) < friends.size() ? friends[size_t(index)] : 0;
    }
    int GetFriendPersonaState(uint64_t user) override {
        return steam_user_client() ? steam_user_client()->persona_state(user) : kPersonaOffline;
    }
    bool GetFriendGamePlayed(uint64_t user, FriendGameInfo_t* game) override {
        FriendGameInfo_t found;
        if (!steam_user_client() || !steam_user_client()->friend_game(user, found))
            return false;
        if (game)
            *game = found;
        return true;
    }
    void ActivateGameOverlay(const char* page) override {
        if (steam_user_client())
            steam_user_client()->activate_overlay(page ? page : "");
    }
    void ActivateGameOverlayToWebPage(const char* address) override {
        if (steam_user_client())
            steam_user_client()->activate_overlay(address ? address : "");
    }

private:
    std::string _own, _other;
};

class ProcessApps final : public ISteamApps {
public:
    const char* GetCurrentGameLanguage() override {
        _language = steam_user_client() ? steam_user_client()->language() : "";
        return _language.c_str();
    }
    const char* GetAvailableGameLanguages() override {
        _languages.clear();
        if (steam_user_client())
            for (auto& language : steam_user_client()->languages())
                _languages += (_languages.empty() ? "" : ",") + language;
        return _languages.c_str();
    }
    bool BIsLowViolence() override { return steam_user_client() && steam_user_client()->low_violence(); }

private:
    std::string _language, _languages;
};

class ProcessUtils final : public ISteamUtils {
public:
    uint32_t GetAppID() override { return steam_user_client() ? steam_user_client()->app_id() : 0; }
    void SetOverlayNotificationPosition(int position) override {
        if (steam_user_client() && position >= 0 && position <= 3)
            steam_user_client()->set_notification_position(position);
    }
    bool IsOverlayEnabled() override { return steam_user_client() != nullptr; }
};

class ProcessUserStats final : public ISteamUserStats {
public:
    bool RequestCurrentStats() override { return client() && client()->request_current_stats(); }
    bool GetStat(const char* name, int32_t* value) override {
        int32_t v = 0;
        if (!client() || !name || !client()->get_stat(name, v))
            return false;
        if (value)
            *value = v;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override { return client() && name && client()->set_stat(name, value); }
    bool GetAchievement(const char* name, bool* achieved) override {
        bool v = false;
        if (!client() || !name || !client()->get_achievement(name, v))
            return false;
        if (achieved)
            *achieved = v;
        return true;
    }
    bool SetAchievement(const char* name) override { return client() && name && client()->set_achievement(name); }
    bool ClearAchievement(const char* name) override { return client() && name && client()->clear_achievement(name); }
    bool StoreStats() override { return client() && client()->store_stats(); }
    const char* GetAchievementDisplayAttribute(const char* name, const char* key) override {
        _attribute = client() && name && key ? client()->achievement_attribute(name, key) : "";
        return _attribute.c_str();
    }
    SteamAPICall_t RequestUserStats(uint64_t user) override { return client() ? client()->request_user_stats(user) : 0; }
    bool GetUserStat(uint64_t user, const char* name, int32_t* value) override {
        int32_t v = 0;
        if (!client() || !name || !client()->get_user_stat(user, name, v))
            return false;
        if (value)
            *value = v;
        return true;
    }
    bool GetUserAchievement(uint64_t user, const char* name, bool* achieved) override {
        bool v = false;
        if (!client() || !name || !client()->get_user_achievement(user, name, v))
            return false;
        if (achieved)
            *achieved = v;
        return true;
    }
    bool ResetAllStats(bool achievements_too) override { return client() && client()->reset_all_stats(achievements_too); }
    SteamAPICall_t GetNumberOfCurrentPlayers() override { return client() ? client()->request_current_players() : 0; }
    SteamAPICall_t FindLeaderboard(const char* name) override {
        return client() && name ? client()->find_leaderboard(name) : 0;
    }
    const char* GetLeaderboardName(uint64_t leaderboard) override {
        _board = client() ? client()->leaderboard_name(leaderboard) : "";
        return _board.c_str();
    }
    SteamAPICall_t UploadLeaderboardScore(uint64_t leaderboard, int method, int32_t score, const int32_t*, int) override {
        return client() ? client()->upload_score(leaderboard, method, score) : 0;
    }
    SteamAPICall_t DownloadLeaderboardEntries(uint64_t leaderboard, int request, int first, int last) override {
        return client() ? client()->download_entries(leaderboard, request, first, last) : 0;
    }
    bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntry_t* entry, int32_t*,
                                       int) override {
        LeaderboardEntry_t found;
        if (!client() || !client()->downloaded_entry(entries, index, found))
            return false;
        if (entry)
            *entry = found;
        return true;
    }

private:
    static Client* client() { return steam_user_client(); }
    std::string _attribute, _board;
};

ProcessFriends steam_friends;
ProcessApps steam_apps;
ProcessUtils steam_utils;
ProcessUserStats steam_user_stats;

} // namespace

ISteamFriends* SteamFriends() { return steam_user_client() ? &steam_friends : nullptr; }
ISteamApps* SteamApps() { return steam_user_client() ? &steam_apps : nullptr; }
ISteamUtils* SteamUtils() { return steam_user_client() ? &steam_utils : nullptr; }
ISteamUserStats* SteamUserStats() { return steam_user_client() ? &steam_user_stats : nullptr; }
