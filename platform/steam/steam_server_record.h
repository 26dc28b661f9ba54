#pragma once
// A hosted game server's record, live/servers/<appid>/<id in hex>.server:
// what server lists read without asking the server. One little-endian
// block, "KVGS", version 1, read whole by one parser.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::steam {

struct ServerPlayer {
    uint64_t id = 0;
    std::string name;
    uint32_t score = 0;
    bool operator==(const ServerPlayer&) const = default;
};

struct ServerRecord {
    uint64_t server_id = 0;
    uint32_t app_id = 0;
    uint32_t address = 0; // host order
    uint16_t auth_port = 0, game_port = 0, spectator_port = 0, query_port = 0;
    int32_t mode = 0;
    bool announced = false; // the master-server updater is on
    bool secure = false;
    bool dedicated = false;
    bool password = false;
    std::string game_dir, version, product, description, region;
    std::string server_name, map;
    int32_t max_players = 0, bots = 0;
    uint16_t max_clients = 0;
    std::map<std::string, std::string> rules;
    std::vector<ServerPlayer> players;
    bool operator==(const ServerRecord&) const = default;
};

// Texts are kept to this many bytes, rules and players to these counts.
constexpr size_t kServerTextMax = 256;
constexpr size_t kServerRulesMax = 512;
constexpr size_t kServerPlayersMax = 512;

std::vector<uint8_t> encode_server_record(const ServerRecord& record);
std::optional<ServerRecord> parse_server_record(const uint8_t* data, size_t size, std::string& reason);
// The record's path under the root.
std::string server_record_folder(uint32_t app_id);
std::string server_record_path(uint32_t app_id, uint64_t server_id);

} // namespace platform::steam
