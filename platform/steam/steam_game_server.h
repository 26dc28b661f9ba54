#pragma once
// A hosted game server: its record in the root and its query port. A
// responder thread answers queries from a snapshot of the record, taken
// under a mutex, so a busy main thread never times a query out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/network/repeat_limiter.h"
#include "platform/network/socket.h"
#include "platform/steam/steam_server_record.h"

namespace platform::steam {

class Client;

struct GameServerParams {
    uint32_t ip = 0; // 0: 127.0.0.1
    uint16_t auth_port = 0, game_port = 0, spectator_port = 0;
    uint16_t query_port = 0; // 0: any free port
    int mode = 0;
    std::string game_dir, version;
};

class GameServerHost {
public:
    // Binds the query port and writes the record; the client must have
    // logged its game server on. Null with the reason otherwise.
    static std::unique_ptr<GameServerHost> start(Client& client, const GameServerParams& params,
                                                 std::string& refusal);
    // Joins the responder and removes the record.
    ~GameServerHost();
    GameServerHost(const GameServerHost&) = delete;
    GameServerHost& operator=(const GameServerHost&) = delete;

    // Log on queues 101 and then 115 (secure in mode 3) and lists the record
    // again after a log off; log off removes the record.
    void log_on();
    void log_off();
    // False for an id that is not a valid individual's.
    bool update_user(uint64_t user, const std::string& name, uint32_t score);
    void update_status(int players, int max_players, int bots, const std::string& server_name,
                       const std::string& map);
    void set_announced(bool on);
    void set_basic_data(bool dedicated, const std::string& region, const std::string& product,
                        uint16_t max_clients, bool password, const std::string& description);
    void clear_rules();
    void set_rule(const std::string& key, const std::string& value);

    uint16_t query_port() const { return _record.query_port; }
    const ServerRecord& record() const { return _record; }

private:
    GameServerHost(Client& client) : _client(client) {}
    // Writes the record while listed and hands the responder a new snapshot.
    void publish();
    void respond();
    void answer(const uint8_t* data, size_t size, uint32_t address, uint16_t port);

    Client& _client;
    ServerRecord _record;
    bool _listed = false;
    std::optional<ServerRecord> _published; // as publish last wrote it
    bool _published_listed = false;
    SocketHandle _socket = kInvalidSocket;
    std::mutex _snapshot_lock;
    ServerRecord _snapshot;
    std::atomic<bool> _stopping{false};
    std::thread _responder;
    platform::RepeatLimiter _bad_lines; // the responder's only
};

} // namespace platform::steam
