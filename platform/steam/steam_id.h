#pragma once
// The 64-bit ids of users and game servers: account number in the low 32
// bits, instance in bits 32-51, account type in bits 52-55, universe above.
#include <cstdint>

namespace platform::steam {

constexpr uint32_t kUniversePublic = 1;
constexpr uint32_t kAccountTypeIndividual = 1;
constexpr uint32_t kAccountTypeGameServer = 3;

constexpr uint64_t make_id(uint32_t universe, uint32_t type, uint32_t instance, uint32_t account) {
    return (uint64_t(universe) << 56) | (uint64_t(type & 0xF) << 52) | (uint64_t(instance & 0xFFFFF) << 32) | account;
}
constexpr uint64_t user_id(uint32_t account) { return make_id(kUniversePublic, kAccountTypeIndividual, 1, account); }
constexpr uint64_t game_server_id(uint32_t number) {
    return make_id(kUniversePublic, kAccountTypeGameServer, 1, number);
}
constexpr uint32_t id_account_type(uint64_t id) { return uint32_t(id >> 52) & 0xF; }
constexpr bool id_is_valid(uint64_t id) { return id != 0 && (id >> 56) != 0 && id_account_type(id) != 0; }

} // namespace platform::steam
