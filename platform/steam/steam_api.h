#pragma once
// The entry points of the online-services layer. The layer has no daemon:
// processes share a root folder ($KVL_STEAM_ROOT, else
// $XDG_DATA_HOME/kvl-steam) and talk over UDP on 127.0.0.1; the user is
// $KVL_STEAM_USER (an account number). Callbacks are delivered only inside
// SteamAPI_RunCallbacks, on the thread that calls it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/steam/steam_api_servers.h"
#include "platform/steam/steam_callbacks.h"

class ISteamUser {
public:
    virtual ~ISteamUser() = default;
    virtual uint64_t GetSteamID() = 0;
    // Writes a ticket for the game server into blob: its length, or 0.
    virtual int InitiateGameConnection(void* blob, int capacity, uint64_t game_server, uint32_t ip, uint16_t port,
                                       bool secure) = 0;
    virtual void TerminateGameConnection(uint32_t ip, uint16_t port) = 0;
};

class ISteamNetworking {
public:
    virtual ~ISteamNetworking() = default;
    // send_type: 0 unreliable, 1 unreliable without delay, 2 reliable, 3 reliable with buffering.
    virtual bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int send_type) = 0;
    virtual bool IsP2PPacketAvailable(uint32_t* size) = 0;
    virtual bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* remote) = 0;
    virtual bool AcceptP2PSessionWithUser(uint64_t remote) = 0;
    virtual bool CloseP2PSessionWithUser(uint64_t remote) = 0;
    virtual bool GetP2PSessionState(uint64_t remote, P2PSessionState_t* state) = 0;
};

class ISteamGameServer {
public:
    virtual ~ISteamGameServer() = default;
    virtual uint64_t GetSteamID() = 0;
    // False without a game server or for bytes that are no ticket; otherwise
    // the verdict comes as GSClientApprove_t or GSClientDeny_t.
    virtual bool SendUserConnectAndAuthenticate(uint32_t ip, const void* ticket, uint32_t size, uint64_t* user) = 0;
    virtual void SendUserDisconnect(uint64_t user) = 0;
    // Log on posts 101 and then 115 (secure in mode 3); log off takes the
    // server's record out of the lists.
    virtual void LogOn() = 0;
    virtual void LogOff() = 0;
    // A player's line in the record; false for an id that is not a valid individual's.
    virtual bool BUpdateUserDetails(uint64_t user, const char* name, uint32_t score) = 0;
    // The player count is the record's players; the spectator server has no record.
    virtual void UpdateServerStatus(int players, int max_players, int bots, const char* server_name,
                                    const char* spectator_server_name, const char* map) = 0;
    // Host order; always 127.0.0.1: the layer reaches no further.
    virtual uint32_t GetPublicIP() = 0;
};

class ISteamFriends {
public:
    virtual ~ISteamFriends() = default;
    // Names stay valid until the next call of the same method.
    virtual const char* GetPersonaName() = 0;
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;
    // Friends are counted for flags with kFriendFlagImmediate; none for others.
    virtual int GetFriendCount(int flags) = 0;
    virtual uint64_t GetFriendByIndex(int index, int flags) = 0;
    // 0 (offline) for a user without a live process; else the profile's 1-4.
    virtual int GetFriendPersonaState(uint64_t user) = 0;
    // False unless the user's live process runs an app.
    virtual bool GetFriendGamePlayed(uint64_t user, FriendGameInfo_t* game) = 0;
    virtual void ActivateGameOverlay(const char* page) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* address) = 0;
};

class ISteamApps {
public:
    virtual ~ISteamApps() = default;
    virtual const char* GetCurrentGameLanguage() = 0;   // the profile's
    virtual const char* GetAvailableGameLanguages() = 0; // the app's, joined by ","
    virtual bool BIsLowViolence() = 0;
};

class ISteamUtils {
public:
    virtual ~ISteamUtils() = default;
    virtual uint32_t GetAppID() = 0;
    // 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    virtual void SetOverlayNotificationPosition(int position) = 0;
    virtual bool IsOverlayEnabled() = 0;
};

// Call handles are 0 when a call is refused.
class ISteamUserStats {
public:
    virtual ~ISteamUserStats() = default;
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual const char* GetAchievementDisplayAttribute(const char* name, const char* key) = 0;
    virtual SteamAPICall_t RequestUserStats(uint64_t user) = 0;
    virtual bool GetUserStat(uint64_t user, const char* name, int32_t* value) = 0;
    virtual bool GetUserAchievement(uint64_t user, const char* name, bool* achieved) = 0;
    virtual bool ResetAllStats(bool achievements_too) = 0;
    virtual SteamAPICall_t GetNumberOfCurrentPlayers() = 0;
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual const char* GetLeaderboardName(uint64_t leaderboard) = 0;
    // The layer keeps no details: they are ignored.
    virtual SteamAPICall_t UploadLeaderboardScore(uint64_t leaderboard, int method, int32_t score, const int32_t* details,
                                            int detail_count) = 0;
    virtual SteamAPICall_t DownloadLeaderboardEntries(uint64_t leaderboard, int request, int first, int last) = 0;
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, LeaderboardEntry_t* entry,
                                               int32_t* details, int detail_capacity) = 0;
};

// Lobbies of the running app. Ids are lobby ids (account type 8); texts
// stay valid until the next call of the same method.
class ISteamMatchmaking {
public:
    virtual ~ISteamMatchmaking() = default;
    // type 0 private (by invitation), 1 friends only, 2 public, 3 invisible;
    // 1 to 250 members. Answered by LobbyCreated_t; 0 for arguments out of range.
    virtual SteamAPICall_t CreateLobby(int type, int max_members) = 0;
    // Answered by LobbyEnter_t.
    virtual SteamAPICall_t JoinLobby(uint64_t lobby) = 0;
    virtual void LeaveLobby(uint64_t lobby) = 0;
    virtual bool InviteUserToLobby(uint64_t lobby, uint64_t invitee) = 0;
    virtual int GetNumLobbyMembers(uint64_t lobby) = 0;
    virtual uint64_t GetLobbyMemberByIndex(uint64_t lobby, int index) = 0;
    virtual const char* GetLobbyData(uint64_t lobby, const char* key) = 0;
    // Owner only.
    virtual bool SetLobbyData(uint64_t lobby, const char* key, const char* value) = 0;
    virtual int GetLobbyDataCount(uint64_t lobby) = 0;
    // Key and value are cut to their buffers, a zero byte always ending them.
    virtual bool GetLobbyDataByIndex(uint64_t lobby, int index, char* key, int key_capacity, char* value,
                                     int value_capacity) = 0;
    virtual bool DeleteLobbyData(uint64_t lobby, const char* key) = 0;
    virtual const char* GetLobbyMemberData(uint64_t lobby, uint64_t user, const char* key) = 0;
    virtual void SetLobbyMemberData(uint64_t lobby, const char* key, const char* value) = 0;
    virtual bool SendLobbyChatMsg(uint64_t lobby, const void* data, int size) = 0;
    // The bytes copied (at most capacity); 0 for a message not kept.
    virtual int GetLobbyChatEntry(uint64_t lobby, int chat_id, uint64_t* user, void* data, int capacity,
                                  int* entry_type) = 0;
    // Answered by LobbyDataUpdate_t (success 0 for a lobby that is not there).
    virtual bool RequestLobbyData(uint64_t lobby) = 0;
    virtual void SetLobbyGameServer(uint64_t lobby, uint32_t ip, uint16_t port, uint64_t server) = 0;
    virtual bool GetLobbyGameServer(uint64_t lobby, uint32_t* ip, uint16_t* port, uint64_t* server) = 0;
    virtual bool SetLobbyMemberLimit(uint64_t lobby, int limit) = 0;
    virtual int GetLobbyMemberLimit(uint64_t lobby) = 0;
    virtual bool SetLobbyType(uint64_t lobby, int type) = 0;
    virtual bool SetLobbyJoinable(uint64_t lobby, bool joinable) = 0;
    virtual uint64_t GetLobbyOwner(uint64_t lobby) = 0;
    // Filters for the next RequestLobbyList only; answered by LobbyMatchList_t.
    virtual void AddRequestLobbyListStringFilter(const char* key, const char* value, int comparison) = 0;
    virtual void AddRequestLobbyListNumericalFilter(const char* key, int value, int comparison) = 0;
    virtual void AddRequestLobbyListFilterSlotsAvailable(int slots) = 0;
    virtual void AddRequestLobbyListDistanceFilter(int distance) = 0;
    virtual void AddRequestLobbyListResultCountFilter(int count) = 0;
    virtual SteamAPICall_t RequestLobbyList() = 0;
    virtual uint64_t GetLobbyByIndex(int index) = 0;
};

// False without a usable root or user, or when the user's other process runs.
// The app id is read once from "steam_appid.txt" in the working folder (0 without).
bool SteamAPI_Init();
// True while the layer runs for a user and its root is there.
bool SteamAPI_IsSteamRunning();
void SteamAPI_RunCallbacks();
void SteamAPI_Shutdown();
// Registering an owner's id again replaces its earlier registration.
void SteamAPI_RegisterCallback(const void* owner, int id, std::function<void(const void* record)> run);
void SteamAPI_UnregisterCallback(const void* owner, int id);
// Null when the layer is not running (SteamUser also without a user).
ISteamUser* SteamUser();
ISteamNetworking* SteamNetworking();
// Null unless SteamAPI_Init succeeded.
ISteamFriends* SteamFriends();
ISteamApps* SteamApps();
ISteamUtils* SteamUtils();
ISteamUserStats* SteamUserStats();
ISteamMatchmaking* SteamMatchmaking();
// A call's answer goes once to the registration of its handle.
void SteamAPI_RegisterCallResult(const void* owner, SteamAPICall_t call,
                                 std::function<void(const void* record, bool io_failure)> run);
void SteamAPI_UnregisterCallResult(const void* owner, SteamAPICall_t call);

// Starts a game server, in a process with or without a user, with an id of
// its own: binds its query port (0: any free one) at ip (0: 127.0.0.1) and
// writes its record, live/servers/<appid>/<id in hex>.server. Ports are the
// protocol's 16 bits.
bool SteamGameServer_Init(uint32_t ip, uint16_t auth_port, uint16_t game_port, uint16_t spectator_port,
                          uint16_t query_port, int server_mode, const char* game_dir, const char* version);
// Removes the record and joins the query responder.
void SteamGameServer_Shutdown();
// Null while no game server runs.
ISteamGameServer* SteamGameServer();
ISteamNetworking* SteamGameServerNetworking();
ISteamMasterServerUpdater* SteamMasterServerUpdater();
// Null unless SteamAPI_Init succeeded.
ISteamMatchmakingServers* SteamMatchmakingServers();

// The crash text that goes with a mini dump written afterwards.
void SteamAPI_SetMiniDumpComment(const char* comment);
// No dump service stands behind the layer: the call is recorded only.
void SteamAPI_WriteMiniDump(uint32_t exception_code, void* exception_pointers, uint32_t build_id);

namespace platform::steam {

// What the layer holds, for the shell's crash path and for tests.
bool is_initialized();
std::string mini_dump_comment();
uint32_t mini_dump_count();
// Why the last SteamAPI_Init or SteamGameServer_Init failed.
std::string init_refusal();
// The root the environment names: $KVL_STEAM_ROOT, else
// $XDG_DATA_HOME/kvl-steam (else ~/.local/share/kvl-steam).
std::string root_from_environment();
// The clock (seconds since the epoch) the process's game server checks
// tickets' life against; empty: the system's. Kept for participants started later.
void set_ticket_clock(std::function<int64_t()> wall_seconds);
// The users the process's game server approved and still watches for life.
size_t game_server_user_count();
// The query port of the process's game server; 0 while none runs.
uint16_t game_server_query_port();
// The clock (milliseconds) of the process's server queries' time-outs;
// empty: the steady clock. Kept for the queries of a later SteamAPI_Init.
void set_server_query_clock(std::function<int64_t()> now_ms);
// Server queries of the process still waiting for an answer.
size_t server_queries_running();

class Client;
// The process's participant; null while the layer does not run.
Client* process_client();
// The app id of "steam_appid.txt" (decimal, a line end allowed), read once
// by the first SteamAPI_Init; 0 without the file or for other text.
uint32_t process_app_id();

} // namespace platform::steam
