#pragma once
// The datagrams the layer's processes exchange on 127.0.0.1: a little-endian
// header {magic "KVSM", version 1, type, send type, from id, to id, sequence}
// and up to 1200 bytes of message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::steam {

constexpr size_t kMessageHeaderSize = 27;
constexpr size_t kMaxMessageSize = 1200;

enum class MessageType : uint8_t {
    data = 1,    // a message on an accepted link
    connect = 2, // a message while the sender waits for the accept
    ack = 3,     // the sequence of an acknowledged message has arrived
    accept = 4,  // the receiver took the link
    // Carry a lobby id (8 bytes) and no sequence: a lobby the receiver is in
    // has changed, or the sender invites the receiver into a lobby.
    lobby_hint = 5,
    lobby_invite = 6,
};
constexpr size_t kLobbyMessageSize = 8;

struct MessageHeader {
    MessageType type = MessageType::data;
    uint8_t send_type = 0; // 0..3
    uint64_t from = 0;
    uint64_t to = 0;
    uint32_t sequence = 0;
};

std::vector<uint8_t> encode_message(const MessageHeader& header, const void* data, size_t size);

struct ParsedMessage {
    MessageHeader header;
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// The datagram's header and message when it is well formed.
std::optional<ParsedMessage> parse_message(const uint8_t* datagram, size_t size);

} // namespace platform::steam
