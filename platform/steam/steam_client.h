#pragma once
// One participant of the layer: its identity in the root, its message socket
// on 127.0.0.1 and its peer links. The process's interfaces stand on one;
// tests make several in one process. Used from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/repeat_limiter.h"
#include "platform/network/socket.h"
#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_files.h"
#include "platform/steam/steam_lobby.h"
#include "platform/steam/steam_message.h"
#include "platform/steam/steam_root.h"

namespace platform::steam {

struct ClientOptions {
    std::string root;
    uint32_t user = 0; // account number; 0: a process without a user
    // Test seams: a clock in milliseconds (empty: the steady clock), a filter
    // that drops outgoing datagrams when it answers true, and the timings.
    std::function<int64_t()> now_ms;
    std::function<bool(const uint8_t* datagram, size_t size)> drop_outgoing;
    int connect_timeout_ms = 10000; // no accept, or a message unacknowledged
    int retry_ms = 1000;            // a failed peer's sends are refused this long
    int resend_ms = 200;
    int liveness_ms = 250; // how often a linked peer's life lock is looked at
    std::function<int64_t()> wall_seconds; // tickets' clock (empty: the system's)
    int ticket_lock_wait_ms = 1000;
    uint32_t app_id = 0; // the app this participant runs
    int lobby_check_ms = 250; // how often a joined lobby is read without a hint
};

using CallbackFunction = std::function<void(const void* record)>;
// A call's answer; io_failure when the root's files could not be read or written.
using CallResultFunction = std::function<void(const void* record, bool io_failure)>;

class Client {
public:
    // Null with the reason when the root is unusable, the user's other
    // process runs, or the socket cannot be had.
    static std::unique_ptr<Client> start(const ClientOptions& options, std::string& refusal);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    uint64_t user_id() const { return _user_id; }
    uint64_t game_server_id() const { return _game_server_id; }
    // The id new links answer from: the game server's while it runs.
    uint64_t own_id() const { return _game_server_id ? _game_server_id : _user_id; }
    uint16_t port() const { return _port; }
    const Root& root() const { return *_root; }

    bool log_on_game_server();
    void log_off_game_server();

    // Registering an owner's id again replaces the earlier registration.
    void register_callback(const void* owner, int id, CallbackFunction run);
    void unregister_callback(const void* owner, int id);
    // Reads the socket, runs the links' timers and delivers what is queued.
    void run_callbacks();
    void queue_callback(int id, const void* record, size_t size);
    // Call results go to the registrations of their handle, once; handles
    // are never 0 and never repeat in a process.
    void register_call_result(const void* owner, SteamAPICall_t call, CallResultFunction run);
    void unregister_call_result(const void* owner, SteamAPICall_t call);
    SteamAPICall_t queue_call_result(int id, const void* record, size_t size, bool io_failure);

    uint32_t app_id() const { return _options.app_id; }
    uint64_t game_id() const { return _options.app_id & 0xFFFFFF; }
    uint64_t lobby() const { return _lobby; }
    bool set_lobby(uint64_t lobby);

    // Profiles and friends (users/<account>/profile.txt). A user without a
    // live process is offline (0); friends are the profile's, in its order.
    std::optional<Profile> profile(uint64_t user) const;
    std::string persona_name(uint64_t user) const;
    int persona_state(uint64_t user) const;
    std::vector<uint64_t> friends() const;
    bool friend_game(uint64_t user, FriendGameInfo_t& game) const;
    std::string language() const;
    std::vector<std::string> languages() const;
    bool low_violence() const;

    // The overlay: an activation keeps the page or address and announces
    // it (331 with 1); the user closing it is announced with 0.
    void activate_overlay(const std::string& page);
    void close_overlay();
    bool overlay_shown() const { return _overlay_shown; }
    const std::string& overlay_page() const { return _overlay_page; }
    int notification_position() const { return _notification_position; }
    void set_notification_position(int position) { _notification_position = position; }

    // The user's stats of the app, read by request_current_stats (1101).
    bool request_current_stats();
    bool get_stat(const std::string& name, int32_t& value) const;
    bool set_stat(const std::string& name, int32_t value);
    bool get_achievement(const std::string& name, bool& achieved) const;
    bool set_achievement(const std::string& name);
    bool clear_achievement(const std::string& name);
    // Checks every stat against its schema rule: breaking ones are reverted
    // and 1102 answers 8; else the file is written, 1102 answers 1 and a
    // 1103 follows per achievement unlocked since the last store.
    bool store_stats();
    // "name", "desc" or "hidden" ("0" or "1"); empty for others.
    std::string achievement_attribute(const std::string& name, const std::string& key) const;
    bool reset_all_stats(bool achievements_too);
    // Another user's stats, answered by call result 1101 (2: none kept).
    SteamAPICall_t request_user_stats(uint64_t user);
    bool get_user_stat(uint64_t user, const std::string& name, int32_t& value) const;
    bool get_user_achievement(uint64_t user, const std::string& name, bool& achieved) const;
    // Users with a live process of the app, by call result 1107.
    SteamAPICall_t request_current_players();

    // Leaderboards of the schema: handle = index + 1.
    SteamAPICall_t find_leaderboard(const std::string& name);
    std::string leaderboard_name(uint64_t board) const;
    SteamAPICall_t upload_score(uint64_t board, int method, int32_t score);
    SteamAPICall_t download_entries(uint64_t board, int request, int first, int last);
    // The entries of the last download only.
    bool downloaded_entry(uint64_t entries, int index, LeaderboardEntry_t& entry) const;

    // Lobbies of the app (live/lobbies/<appid>/<id>.lobby). Creating answers
    // 513, joining 504 and a list 510 by call result; a data request 505 as
    // a callback.
    // A joined lobby's changes come inside run_callbacks: 506 for members in
    // or out, 505 for lobby or member data, 507 for chat (own messages too),
    // 512 when the lobby went; read after a writer's hint, or at the latest
    // lobby_check_ms after the last read. Whoever touches a lobby removes
    // its members whose process is gone and passes ownership on.
    SteamAPICall_t create_lobby(int type, int member_limit);
    SteamAPICall_t join_lobby(uint64_t lobby);
    void leave_lobby(uint64_t lobby);
    // Owner only: false for another member. An empty value deletes the key.
    bool set_lobby_data(uint64_t lobby, const std::string& key, const std::string& value);
    bool delete_lobby_data(uint64_t lobby, const std::string& key);
    bool set_member_limit(uint64_t lobby, int limit);
    bool set_lobby_type(uint64_t lobby, int type);
    bool set_joinable(uint64_t lobby, bool joinable);
    bool set_lobby_game_server(uint64_t lobby, uint32_t address, uint16_t port, uint64_t server);
    // The own member data of a joined lobby; an empty value deletes the key.
    bool set_member_data(uint64_t lobby, const std::string& key, const std::string& value);
    // What is known of a lobby: joined, listed or requested; empty or 0 else.
    std::string lobby_data(uint64_t lobby, const std::string& key) const;
    int lobby_data_count(uint64_t lobby) const;
    bool lobby_data_by_index(uint64_t lobby, int index, std::string& key, std::string& value) const;
    std::string member_data(uint64_t lobby, uint64_t user, const std::string& key) const;
    int member_count(uint64_t lobby) const;
    uint64_t member_by_index(uint64_t lobby, int index) const;
    uint64_t lobby_owner(uint64_t lobby) const;
    int member_limit(uint64_t lobby) const;
    bool lobby_game_server(uint64_t lobby, uint32_t& address, uint16_t& port, uint64_t& server) const;
    // Chat of a joined lobby: 1 to 4096 bytes a message; a fetch copies at
    // most capacity bytes and gives their count (0 for a message not kept).
    bool send_lobby_chat(uint64_t lobby, const void* data, int size);
    int lobby_chat_entry(uint64_t lobby, int chat_id, uint64_t& sender, void* buffer, int capacity,
                         int& entry_type) const;
    bool request_lobby_data(uint64_t lobby);
    // Records the invitation in the lobby (a friends-only lobby then admits
    // the user) and tells the user's process; false unless a member asks.
    bool invite_to_lobby(uint64_t lobby, uint64_t user);
    // The overlay's accept action: the friend's pending invitation, else the
    // lobby the friend is in, is announced as 333. False for neither.
    bool accept_invitation(uint64_t friend_id);
    // Filters of the next list only. Comparisons -2 to 3 (steam_callbacks.h);
    // a filter out of range is ignored.
    void add_lobby_text_filter(const std::string& key, const std::string& value, int comparison);
    void add_lobby_number_filter(const std::string& key, int value, int comparison);
    void add_lobby_slots_filter(int slots);
    // Every lobby is on this machine: a distance is accepted and changes nothing.
    void add_lobby_distance_filter(int distance);
    void add_lobby_result_count(int count);
    // Public, joinable lobbies whose owner lives, by id; at most 50 unless
    // a result count says otherwise.
    SteamAPICall_t request_lobby_list();
    uint64_t listed_lobby(int index) const;

    bool send(uint64_t to, const void* data, uint32_t size, int send_type);
    bool available(uint32_t& size);
    bool read(void* buffer, uint32_t capacity, uint32_t& size, uint64_t& from);
    bool accept(uint64_t remote);
    bool close(uint64_t remote);
    bool session_state(uint64_t remote, P2PSessionState_t& state) const;

    // A ticket for a game server into blob: its length, or 0 without a user
    // or room.
    int make_ticket(void* blob, int capacity, uint64_t server, uint32_t address, uint16_t port);
    // Starts the check of a user's ticket: false without a game server or
    // for bytes that are no ticket; otherwise the verdict is queued (201 or
    // 202) and user is the ticket's user.
    bool authenticate(uint32_t address, const void* ticket, uint32_t size, uint64_t& user);
    // Ends the user's check: a verdict for the user still queued is dropped.
    void disconnect_user(uint64_t user);
    // Users whose tickets this game server approved and still watches.
    size_t approved_count() const { return _approved.size(); }
    void set_wall_seconds(std::function<int64_t()> wall_seconds) { _options.wall_seconds = std::move(wall_seconds); }

    // Reads waiting datagrams and runs the timers.
    void pump();
    // Datagrams refused so far (malformed, misaddressed, from a stranger,
    // beyond a peer's receive window or over its byte cap).
    uint64_t dropped() const { return _dropped; }

    // A reliable message this far or further ahead of the one a peer's link
    // waits for is refused unacknowledged; the sender sends it again later.
    static constexpr uint32_t kReceiveWindow = 1024;
    // What a peer's link may keep of messages not yet readable (ahead of a
    // gap, or before the accept), counted with kStoredMessageOverhead each.
    static constexpr size_t kPeerByteCap = 512 * 1024;
    static constexpr size_t kStoredMessageOverhead = 96;
    // The bytes a peer's link keeps by that count; 0 without a link.
    size_t stored_bytes(uint64_t remote) const;

private:
    struct Unacked {
        uint32_t sequence = 0;
        std::vector<uint8_t> payload;
        uint8_t send_type = 0;
        int64_t first_sent = 0;
        int64_t last_sent = 0;
    };
    struct Link {
        uint64_t local = 0;
        uint64_t remote = 0;
        std::string process; // the peer's record name
        uint16_t port = 0;
        bool we_accepted = false;  // its messages may be read
        bool they_accepted = false; // ours are taken
        bool requested = false;     // the session request was raised
        bool failed = false;
        int64_t started = 0;
        int64_t failed_at = 0;
        int64_t checked = 0;
        uint32_t next_sequence = 1;
        uint32_t expected = 1;
        std::deque<Unacked> unacked;
        std::map<uint32_t, std::vector<uint8_t>> early;
        std::deque<std::vector<uint8_t>> held; // arrived before the accept
        size_t stored = 0;                     // early and held, by the cap's count
    };
    struct Registration {
        const void* owner;
        int id;
        CallbackFunction run;
    };
    struct Message {
        uint64_t from;
        std::vector<uint8_t> data;
    };

    Client(ClientOptions options) : _options(std::move(options)) {}
    int64_t now() const;
    bool transmit(const Link& link, const std::vector<uint8_t>& datagram);
    bool transmit_to(uint16_t port, const std::vector<uint8_t>& datagram);
    void send_control(const Link& link, uint8_t type, uint8_t send_type, uint32_t sequence);
    void fail(Link& link, uint8_t error);
    void receive(const uint8_t* datagram, size_t size, uint16_t port);
    void deliver(Link& link, std::vector<uint8_t> data);
    // Keeps a reliable message of the link, acknowledged, and hands on those
    // it lets follow in sequence.
    void receive_reliable(Link& link, const MessageHeader& h, std::vector<uint8_t> data, uint16_t port);
    bool fits_cap(const Link& link, size_t size) const;
    void run_timers();
    bool sender_port_matches(uint64_t from, uint16_t port, std::string& process);
    // Counts a refused datagram and warns with the count so far; a kind of
    // warning repeats at most once a second per sender.
    void drop(uint64_t sender, const std::string& kind, const std::string& detail);

    // Lobbies.
    enum class LobbyWrite { done, refused, missing, damaged, failed };
    // Reads the lobby under the root's lock, removes its members whose
    // process is gone, lets change edit it (false: no change of its own) and
    // writes it whole, or removes it when no member is left. The members
    // that remain are hinted; written gets what was written.
    LobbyWrite write_lobby(uint64_t lobby, const std::function<bool(LobbyRecord&)>& change,
                           LobbyRecord* written = nullptr);
    bool write_owned_lobby(uint64_t lobby, const std::function<bool(LobbyRecord&)>& change);
    bool write_own_member(uint64_t lobby, const std::function<bool(LobbyRecord&, LobbyMember&)>& change);
    bool sweep_lobby(LobbyRecord& lobby) const;
    bool has_dead_member(const LobbyRecord& lobby) const;
    void hint_lobby(const LobbyRecord& lobby);
    void receive_lobby_message(const MessageHeader& h, const uint8_t* data, uint16_t port);
    void check_lobbies();
    void check_lobby(uint64_t lobby);
    void compare_lobby(const LobbyRecord& before, const LobbyRecord& after);
    void lobby_vanished(uint64_t lobby);
    void remember_lobby(const LobbyRecord& lobby);
    const LobbyRecord* known_lobby(uint64_t lobby) const;
    // A damaged lobby file's warning, at most once a second per lobby.
    void warn_lobby(uint64_t lobby, const std::string& kind, const std::string& detail);
    std::optional<LobbyRecord> read_lobby(uint64_t lobby, bool& failed, bool& missing);

    struct JoinedLobby {
        LobbyRecord seen; // as the last events told it
        bool hinted = false;
        int64_t checked = 0;
    };
    struct LobbyListFilter {
        std::string key;
        bool number = false;
        std::string text;
        int32_t value = 0;
        int comparison = 0;
    };
    std::map<uint64_t, JoinedLobby> _joined;
    std::map<uint64_t, LobbyRecord> _known;
    std::vector<LobbyListFilter> _list_filters;
    int _list_slots = -1;
    int _list_count = -1;
    std::vector<uint64_t> _listed;
    std::map<uint64_t, uint64_t> _invitations; // by who invited: the lobby
    platform::RepeatLimiter _lobby_lines;

    struct Approved {
        uint64_t user;
        std::string process;
    };
    int64_t wall_seconds() const;
    void deny(uint64_t user, int32_t reason, const char* text);
    bool ticket_is_fresh(const std::array<uint8_t, 16>& id, uint64_t expires);
    void watch_approved();
    // Raises 117 once when the root or the user's lock is gone.
    void watch_root();
    const AppSchema& schema();
    std::string stats_file(uint32_t account) const;
    const LeaderboardRule* board_rule(uint64_t board);
    // The board's entries ranked, best first; failed on an unreadable file.
    std::vector<LeaderboardEntry> ranked_board(const LeaderboardRule& rule, bool& failed) const;
    std::optional<Profile> read_profile(uint32_t account) const;

    ClientOptions _options;
    std::vector<Approved> _approved;
    int64_t _approved_checked = 0;
    std::unique_ptr<Root> _root;
    std::unique_ptr<HeldLock> _user_lock;
    std::unique_ptr<HeldLock> _life;
    std::string _name;
    uint64_t _user_id = 0;
    uint64_t _game_server_id = 0;
    SocketHandle _socket = kInvalidSocket;
    uint16_t _port = 0;
    std::map<uint64_t, Link> _links;
    std::deque<Message> _inbox;
    std::vector<Registration> _registrations;
    struct Queued {
        int id;
        uint64_t call; // 0 for a callback
        bool io_failure;
        std::vector<std::max_align_t> record; // an aligned copy
    };
    struct CallRegistration {
        const void* owner;
        uint64_t call;
        CallResultFunction run;
    };
    std::vector<Queued> _queued;
    std::vector<CallRegistration> _call_registrations;
    uint64_t _lobby = 0;
    bool _overlay_shown = false;
    std::string _overlay_page;
    int _notification_position = 3;
    bool _ipc_failed = false;
    std::optional<AppSchema> _schema;
    bool _stats_loaded = false;
    UserStats _stats, _stored;
    std::vector<std::string> _unlocked_since_store;
    std::map<uint64_t, UserStats> _other_stats;
    std::vector<LeaderboardEntry_t> _downloaded;
    uint64_t _downloaded_handle = 0;
    std::map<uint64_t, std::pair<std::string, uint16_t>> _known_ports;
    uint64_t _dropped = 0;
    platform::RepeatLimiter _drop_lines;
};

} // namespace platform::steam
