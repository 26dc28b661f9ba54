#include "platform/steam/steam_ticket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/steam/steam_bytes.h"

namespace platform::steam {

namespace {

constexpr uint32_t kSteamTicketMagic = 0x5453564B; // "KVST"
constexpr uint8_t kSteamTicketVersion = 1;
constexpr size_t kSteamTicketBody = 4 + 1 + 8 + 8 + 4 + 2 + 8 + 4 + 16;
constexpr size_t kSteamTicketMac = 32;

std::array<uint8_t, 32> steam_ticket_mac(const uint8_t* body, const std::array<uint8_t, 32>& secret) {
    std::array<uint8_t, 32> mac{};
    unsigned length = 0;
    HMAC(EVP_sha256(), secret.data(), int(secret.size()), body, kSteamTicketBody, mac.data(), &length);
    return mac;
}

} // namespace

std::vector<uint8_t> sign_ticket(const Ticket& ticket, const std::array<uint8_t, 32>& secret) {
    ByteWriter out;
    out.u32(kSteamTicketMagic);
    out.u8(kSteamTicketVersion);
    out.u64(ticket.user);
    out.u64(ticket.game_server);
    out.u32(ticket.address);
    out.u16(ticket.port);
    out.u64(ticket.issued);
    out.u32(ticket.life);
    out.raw(ticket.id.data(), ticket.id.size());
    const auto mac = steam_ticket_mac(out.bytes.data(), secret);
    out.raw(mac.data(), mac.size());
    return out.bytes;
}

std::optional<ReadTicket> read_ticket(const uint8_t* data, size_t size, const std::array<uint8_t, 32>& secret) {
    if (!data || size != kSteamTicketBody + kSteamTicketMac)
        return std::nullopt;
    ByteReader in(data, size);
    if (in.u32() != kSteamTicketMagic || in.u8() != kSteamTicketVersion)
        return std::nullopt;
    ReadTicket read;
    read.ticket.user = in.u64();
    read.ticket.game_server = in.u64();
    read.ticket.address = in.u32();
    read.ticket.port = in.u16();
    read.ticket.issued = in.u64();
    read.ticket.life = in.u32();
    for (auto& byte : read.ticket.id)
        byte = in.u8();
    const auto mac = steam_ticket_mac(data, secret);
    read.signature_good = CRYPTO_memcmp(mac.data(), data + kSteamTicketBody, kSteamTicketMac) == 0;
    return read;
}

} // namespace platform::steam
