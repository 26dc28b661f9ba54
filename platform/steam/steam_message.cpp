#include "platform/steam/steam_message.h"

#include "platform/steam/steam_bytes.h"

namespace platform::steam {

namespace {
constexpr uint32_t kSteamMessageMagic = 0x4D53564B; // "KVSM"
constexpr uint8_t kSteamMessageVersion = 1;
} // namespace

std::vector<uint8_t> encode_message(const MessageHeader& header, const void* data, size_t size) {
    ByteWriter out;
    out.u32(kSteamMessageMagic);
    out.u8(kSteamMessageVersion);
    out.u8(uint8_t(header.type));
    out.u8(header.send_type);
    out.u64(header.from);
    out.u64(header.to);
    out.u32(header.sequence);
    if (size)
        out.raw(data, size);
    return out.bytes;
}

std::optional<ParsedMessage> parse_message(const uint8_t* datagram, size_t size) {
    if (!datagram || size < kMessageHeaderSize || size > kMessageHeaderSize + kMaxMessageSize)
        return std::nullopt;
    ByteReader in(datagram, size);
    if (in.u32() != kSteamMessageMagic || in.u8() != kSteamMessageVersion)
        return std::nullopt;
    ParsedMessage message;
    const uint8_t type = in.u8();
    if (type < uint8_t(MessageType::data) || type > uint8_t(MessageType::lobby_invite))
        return std::nullopt;
    message.header.type = MessageType(type);
    message.header.send_type = in.u8();
    if (message.header.send_type > 3)
        return std::nullopt;
    message.header.from = in.u64();
    message.header.to = in.u64();
    message.header.sequence = in.u32();
    const bool carries = message.header.type == MessageType::data || message.header.type == MessageType::connect;
    const bool names_lobby =
        message.header.type == MessageType::lobby_hint || message.header.type == MessageType::lobby_invite;
    if (names_lobby && (in.left() != kLobbyMessageSize || message.header.send_type != 0 || message.header.sequence != 0))
        return std::nullopt;
    if (!carries && !names_lobby && in.left() != 0)
        return std::nullopt;
    message.data = datagram + in.offset();
    message.size = in.left();
    return message;
}

} // namespace platform::steam
