#include "platform/steam/steam_record.h"

#include "platform/steam/steam_bytes.h"

namespace platform::steam {

namespace {

constexpr uint32_t kSteamRecordMagic = 0x5253564B; // "KVSR"
constexpr uint8_t kSteamRecordVersion = 1;
constexpr size_t kSteamRecordHeader = 8;
constexpr uint16_t kProcessPayload = 30;
constexpr uint16_t kCountersPayload = 8;

ByteWriter begin_steam_record(RecordKind kind, uint16_t payload) {
    ByteWriter out;
    out.u32(kSteamRecordMagic);
    out.u8(uint8_t(kind));
    out.u8(kSteamRecordVersion);
    out.u16(payload);
    return out;
}

// The payload reader when the block is a whole record of that kind.
std::optional<ByteReader> open_steam_record(const uint8_t* data, size_t size, RecordKind kind, uint16_t payload) {
    if (!data || size != kSteamRecordHeader + payload)
        return std::nullopt;
    ByteReader in(data, size);
    if (in.u32() != kSteamRecordMagic || in.u8() != uint8_t(kind) || in.u8() != kSteamRecordVersion ||
        in.u16() != payload)
        return std::nullopt;
    return in;
}

} // namespace

std::vector<uint8_t> encode_record(const ProcessRecord& record) {
    ByteWriter out = begin_steam_record(RecordKind::process, kProcessPayload);
    out.u64(record.user_id);
    out.u64(record.game_server_id);
    out.u16(record.port);
    out.u32(record.app_id);
    out.u64(record.lobby);
    return out.bytes;
}

std::vector<uint8_t> encode_record(const CountersRecord& record) {
    ByteWriter out = begin_steam_record(RecordKind::counters, kCountersPayload);
    out.u32(record.game_servers);
    out.u32(record.lobbies);
    return out.bytes;
}

std::optional<ProcessRecord> parse_process_record(const uint8_t* data, size_t size) {
    auto in = open_steam_record(data, size, RecordKind::process, kProcessPayload);
    if (!in)
        return std::nullopt;
    ProcessRecord record;
    record.user_id = in->u64();
    record.game_server_id = in->u64();
    record.port = in->u16();
    record.app_id = in->u32();
    record.lobby = in->u64();
    return record;
}

std::optional<CountersRecord> parse_counters_record(const uint8_t* data, size_t size) {
    auto in = open_steam_record(data, size, RecordKind::counters, kCountersPayload);
    if (!in)
        return std::nullopt;
    CountersRecord record;
    record.game_servers = in->u32();
    record.lobbies = in->u32();
    return record;
}

} // namespace platform::steam
