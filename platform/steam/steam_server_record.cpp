#include "platform/steam/steam_server_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/steam/steam_bytes.h"

namespace platform::steam {

namespace {

constexpr char kServerRecordMagic[4] = {'K', 'V', 'G', 'S'};
constexpr uint8_t kServerRecordVersion = 1;

void steam_server_text(ByteWriter& out, const std::string& text) {
    const size_t n = std::min(text.size(), kServerTextMax);
    out.u16(uint16_t(n));
    out.raw(text.data(), n);
}

bool steam_server_read_text(ByteReader& in, std::string& text) {
    const uint16_t n = in.u16();
    if (n > kServerTextMax)
        return false;
    const uint8_t* at = in.take(n);
    if (!at)
        return n == 0 && !in.failed();
    text.assign(reinterpret_cast<const char*>(at), n);
    return true;
}

} // namespace

std::vector<uint8_t> encode_server_record(const ServerRecord& r) {
    ByteWriter out;
    out.raw(kServerRecordMagic, 4);
    out.u8(kServerRecordVersion);
    out.u64(r.server_id);
    out.u32(r.app_id);
    out.u32(r.address);
    out.u16(r.auth_port);
    out.u16(r.game_port);
    out.u16(r.spectator_port);
    out.u16(r.query_port);
    out.u32(uint32_t(r.mode));
    out.u8(uint8_t((r.announced ? 1 : 0) | (r.secure ? 2 : 0) | (r.dedicated ? 4 : 0) | (r.password ? 8 : 0)));
    for (auto* text : {&r.game_dir, &r.version, &r.product, &r.description, &r.region, &r.server_name, &r.map})
        steam_server_text(out, *text);
    out.u32(uint32_t(r.max_players));
    out.u32(uint32_t(r.bots));
    out.u16(r.max_clients);
    const size_t rules = std::min(r.rules.size(), kServerRulesMax);
    out.u16(uint16_t(rules));
    size_t written = 0;
    for (auto& [key, value] : r.rules) {
        if (written++ == rules)
            break;
        steam_server_text(out, key);
        steam_server_text(out, value);
    }
    const size_t players = std::min(r.players.size(), kServerPlayersMax);
    out.u16(uint16_t(players));
    for (size_t i = 0; i < players; ++i) {
        out.u64(r.players[i].id);
        steam_server_text(out, r.players[i].name);
        out.u32(r.players[i].score);
    }
    return out.bytes;
}

std::optional<ServerRecord> parse_server_record(const uint8_t* data, size_t size, std::string& reason) {
    if (!data || size < 5 || std::memcmp(data, kServerRecordMagic, 4) != 0) {
        reason = "not a server record";
        return std::nullopt;
    }
    ByteReader in(data + 4, size - 4);
    if (in.u8() != kServerRecordVersion) {
        reason = "another version";
        return std::nullopt;
    }
    ServerRecord r;
    r.server_id = in.u64();
    r.app_id = in.u32();
    r.address = in.u32();
    r.auth_port = in.u16();
    r.game_port = in.u16();
    r.spectator_port = in.u16();
    r.query_port = in.u16();
    r.mode = int32_t(in.u32());
    const uint8_t flags = in.u8();
    r.announced = flags & 1;
    r.secure = flags & 2;
    r.dedicated = flags & 4;
    r.password = flags & 8;
    for (auto* text : {&r.game_dir, &r.version, &r.product, &r.description, &r.region, &r.server_name, &r.map})
        if (!steam_server_read_text(in, *text)) {
            reason = "a text past the end or over " + std::to_string(kServerTextMax) + " bytes";
            return std::nullopt;
        }
    r.max_players = int32_t(in.u32());
    r.bots = int32_t(in.u32());
    r.max_clients = in.u16();
    const uint16_t rules = in.u16();
    if (rules > kServerRulesMax) {
        reason = std::to_string(rules) + " rules";
        return std::nullopt;
    }
    for (uint16_t i = 0; i < rules; ++i) {
        std::string key, value;
        if (!steam_server_read_text(in, key) || !steam_server_read_text(in, value)) {
            reason = "a rule past the end or over " + std::to_string(kServerTextMax) + " bytes";
            return std::nullopt;
        }
        r.rules[key] = value;
    }
    const uint16_t players = in.u16();
    if (players > kServerPlayersMax) {
        reason = std::to_string(players) + " players";
        return std::nullopt;
    }
    for (uint16_t i = 0; i < players; ++i) {
        ServerPlayer p;
        p.id = in.u64();
        if (!steam_server_read_text(in, p.name)) {
            reason = "a player past the end";
            return std::nullopt;
        }
        p.score = in.u32();
        r.players.push_back(std::move(p));
    }
    if (in.failed() || in.left() != 0) {
        reason = in.failed() ? "cut short" : "bytes after the end";
        return std::nullopt;
    }
    return r;
}

std::string server_record_folder(uint32_t app_id) { return "live/servers/" + std::to_string(app_id); }

std::string server_record_path(uint32_t app_id, uint64_t server_id) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, server_id);
    return server_record_folder(app_id) + "/" + hex + ".server";
}

} // namespace platform::steam
