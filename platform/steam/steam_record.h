#pragma once
// The records kept in the layer's root. Each is one little-endian block:
// magic "KVSR", kind, version 1, payload length (16 bits), payload. A record
// whose length does not match its kind's is refused as a whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::steam {

enum class RecordKind : uint8_t { process = 1, counters = 2 };

struct ProcessRecord {
    uint64_t user_id = 0;        // 0 for a process without a user
    uint64_t game_server_id = 0; // 0 while no game server runs
    uint16_t port = 0;           // its message socket on 127.0.0.1
    uint32_t app_id = 0;         // the app it runs; 0 for none
    uint64_t lobby = 0;          // the lobby it is in; 0 for none
};

struct CountersRecord {
    uint32_t game_servers = 0; // game-server numbers handed out so far
    uint32_t lobbies = 0;      // lobby numbers handed out so far
};

std::vector<uint8_t> encode_record(const ProcessRecord& record);
std::vector<uint8_t> encode_record(const CountersRecord& record);
std::optional<ProcessRecord> parse_process_record(const uint8_t* data, size_t size);
std::optional<CountersRecord> parse_counters_record(const uint8_t* data, size_t size);

} // namespace platform::steam
