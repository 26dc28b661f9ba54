#pragma once
// The callback records the layer delivers, by id.
#include <cstdint>

struct P2PSessionRequest_t {
    static constexpr int k_iCallback = 1202;
    uint64_t remote = 0;
};

// Why a link failed (P2PSessionConnectFail_t): the peer is absent or dead,
// or it did not accept or acknowledge in time.
constexpr uint8_t kSessionErrorAbsent = 3;
constexpr uint8_t kSessionErrorTimeout = 4;

struct P2PSessionConnectFail_t {
    static constexpr int k_iCallback = 1203;
    uint64_t remote = 0;
    uint8_t error = 0;
};

struct GSClientApprove_t {
    static constexpr int k_iCallback = 201;
    uint64_t user = 0;
};

struct GSClientDeny_t {
    static constexpr int k_iCallback = 202;
    uint64_t user = 0;
    int32_t reason = 0;
    char text[128] = {};
};

struct GSClientKick_t {
    static constexpr int k_iCallback = 203;
    uint64_t user = 0;
    int32_t reason = 0;
};

// The state of a peer-to-peer link as the networking interface reports it.
struct P2PSessionState_t {
    uint8_t connection_active = 0;
    uint8_t connecting = 0;
    uint8_t session_error = 0;
    uint8_t using_relay = 0;
    int32_t bytes_queued_for_send = 0;
    int32_t packets_queued_for_send = 0;
    uint32_t remote_ip = 0; // host order
    uint16_t remote_port = 0;
};

// Why a game server turned a user away (GSClientDeny_t, GSClientKick_t).
constexpr int32_t kDenyUserGone = 2;       // no live process of the ticket's user
constexpr int32_t kDenyBadSignature = 5;   // the ticket's bytes were changed or signed elsewhere
constexpr int32_t kDenyOtherServer = 6;    // made for another game server
constexpr int32_t kDenyExpired = 7;        // older than its life
constexpr int32_t kDenyReplayed = 8;       // its id was used before
constexpr int32_t kDenyCheckStalled = 14;  // the ticket lock was not had in time

// The layer lost its shared state: the root went away or the user's lock
// was taken from this process.
constexpr uint8_t kIpcFailureSteam = 1;

struct IPCFailure_t {
    static constexpr int k_iCallback = 117;
    uint8_t failure_type = 0;
};

struct GameOverlayActivated_t {
    static constexpr int k_iCallback = 331;
    uint8_t active = 0;
};

struct GameServerChangeRequested_t {
    static constexpr int k_iCallback = 332;
    char server[64] = {};   // "ip:port"
    char password[64] = {};
};

struct GameLobbyJoinRequested_t {
    static constexpr int k_iCallback = 333;
    uint64_t lobby = 0;
    uint64_t friend_id = 0; // who invited
};

// Lobbies. Enter responses: 1 entered, 2 no such lobby, 3 not allowed
// (not joinable, or friends only and neither a friend of the owner nor
// invited), 4 full, 5 the lobby's file could not be read or written.
constexpr uint32_t kLobbyEnterSuccess = 1;
constexpr uint32_t kLobbyEnterMissing = 2;
constexpr uint32_t kLobbyEnterNotAllowed = 3;
constexpr uint32_t kLobbyEnterFull = 4;
constexpr uint32_t kLobbyEnterError = 5;

// State changes of a member (LobbyChatUpdate_t).
constexpr uint32_t kMemberEntered = 1;
constexpr uint32_t kMemberLeft = 2;
constexpr uint32_t kMemberDisconnected = 4;

// The chat entry type of a message.
constexpr int kChatEntryMessage = 1;

// Lobby-list comparisons: the lobby's value against the filter's.
constexpr int kLobbyCompareAtMost = -2;
constexpr int kLobbyCompareBelow = -1;
constexpr int kLobbyCompareEqual = 0;
constexpr int kLobbyCompareAbove = 1;
constexpr int kLobbyCompareAtLeast = 2;
constexpr int kLobbyCompareNotEqual = 3;

struct LobbyEnter_t {
    static constexpr int k_iCallback = 504;
    uint64_t lobby = 0;
    uint32_t chat_permissions = 0;
    uint8_t locked = 0;
    uint32_t response = 0;
};

struct LobbyDataUpdate_t {
    static constexpr int k_iCallback = 505;
    uint64_t lobby = 0;
    uint64_t member = 0; // the lobby itself when its own data changed
    uint8_t success = 0;
};

struct LobbyChatUpdate_t {
    static constexpr int k_iCallback = 506;
    uint64_t lobby = 0;
    uint64_t changed = 0;
    uint64_t making_change = 0;
    uint32_t state = 0;
};

struct LobbyChatMsg_t {
    static constexpr int k_iCallback = 507;
    uint64_t lobby = 0;
    uint64_t user = 0;
    uint8_t entry_type = 0;
    uint32_t chat_id = 0;
};

struct LobbyMatchList_t {
    static constexpr int k_iCallback = 510;
    uint32_t count = 0;
};

struct LobbyKicked_t {
    static constexpr int k_iCallback = 512;
    uint64_t lobby = 0;
    uint64_t admin = 0;
    uint8_t due_to_disconnect = 0;
};

struct LobbyCreated_t {
    static constexpr int k_iCallback = 513;
    int32_t result = 0;
    uint64_t lobby = 0;
};

// The handle of a call whose answer comes later as a call result; 0 for a
// refused call.
using SteamAPICall_t = uint64_t;

// Results of stats and leaderboard calls.
constexpr int32_t kResultOk = 1;
constexpr int32_t kResultFail = 2;         // for another user: no stats
constexpr int32_t kResultInvalidParam = 8; // a stat broke its schema rule and was reverted

struct UserStatsReceived_t {
    static constexpr int k_iCallback = 1101;
    uint64_t game_id = 0;
    int32_t result = 0;
    uint64_t user = 0;
};

struct UserStatsStored_t {
    static constexpr int k_iCallback = 1102;
    uint64_t game_id = 0;
    int32_t result = 0;
};

struct UserAchievementStored_t {
    static constexpr int k_iCallback = 1103;
    uint64_t game_id = 0;
    uint8_t group_achievement = 0;
    char name[128] = {};
    uint32_t current_progress = 0;
    uint32_t maximum_progress = 0; // 0: unlocked
};

struct LeaderboardFindResult_t {
    static constexpr int k_iCallback = 1104;
    uint64_t leaderboard = 0;
    uint8_t found = 0;
};

struct LeaderboardScoresDownloaded_t {
    static constexpr int k_iCallback = 1105;
    uint64_t leaderboard = 0;
    uint64_t entries = 0;
    int32_t entry_count = 0;
};

struct LeaderboardScoreUploaded_t {
    static constexpr int k_iCallback = 1106;
    uint8_t success = 0;
    uint64_t leaderboard = 0;
    int32_t score = 0;
    uint8_t score_changed = 0;
    int32_t global_rank_new = 0;
    int32_t global_rank_previous = 0; // 0 without an earlier entry
};

struct NumberOfCurrentPlayers_t {
    static constexpr int k_iCallback = 1107;
    uint8_t success = 0;
    int32_t players = 0;
};

struct LeaderboardEntry_t {
    uint64_t user = 0;
    int32_t global_rank = 0; // from 1
    int32_t score = 0;
    int32_t details = 0; // the layer keeps no details
};

// What a friend plays, from its process.
struct FriendGameInfo_t {
    uint64_t game_id = 0; // the app id in bits 0-23, kind 0 (an application)
    uint64_t game_server = 0;
    uint64_t lobby = 0;
};

// Download requests and upload methods.
constexpr int kLeaderboardGlobal = 0;
constexpr int kLeaderboardAroundUser = 1;
constexpr int kLeaderboardFriends = 2;
constexpr int kUploadKeepBest = 1;
constexpr int kUploadForceUpdate = 2;

// Persona states and friend flags.
constexpr int kPersonaOffline = 0;
constexpr int kFriendFlagImmediate = 4;
