#pragma once
// Texts of peer addresses shared by the session and the online services.
#include <cstdint>
#include <string>

namespace kvl::network {

// "a.b.c.d:port", most significant byte first, the port's low 16 bits. The
// text lives in the next of four buffers used in turn.
const char* format_ip_port(uint32_t ip, int32_t port);
// Reads a decimal 64-bit id; an unreadable text stores the nil id.
bool parse_steam_id(const char* text, uint64_t& id);
// A Steam id that names something: account type 1 to 10, universe 1 to 5;
// an individual has an account and instance 1, a clan an account and
// instance 0.
bool steam_id_is_valid(uint64_t id);

} // namespace kvl::network

// The decimal text of a Steam id, "invalid_sid" when none can be formed.
std::string steam_id_to_string(uint64_t id);
