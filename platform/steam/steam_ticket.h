#pragma once
// The tickets a user's process hands a game server: who, for which server
// (its id, address and port), when, how long, a random id, all signed with
// HMAC-SHA256 under the root's secret.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::steam {

constexpr uint32_t kTicketLifeSeconds = 60;

struct Ticket {
    uint64_t user = 0;
    uint64_t game_server = 0;
    uint32_t address = 0; // host order
    uint16_t port = 0;
    uint64_t issued = 0; // seconds since the epoch
    uint32_t life = kTicketLifeSeconds;
    std::array<uint8_t, 16> id{};
};

// The signed bytes of the ticket.
std::vector<uint8_t> sign_ticket(const Ticket& ticket, const std::array<uint8_t, 32>& secret);

struct ReadTicket {
    Ticket ticket;
    bool signature_good = false;
};
// The ticket when the bytes have a ticket's shape; its signature checked.
std::optional<ReadTicket> read_ticket(const uint8_t* data, size_t size, const std::array<uint8_t, 32>& secret);

} // namespace platform::steam
