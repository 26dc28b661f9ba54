#include "network/steam/network_text.h"

#include <cstdio>

namespace kvl::network {

const char* format_ip_port(uint32_t ip, int32_t port) {
    // Up to four results stay readable at once.
    static char buffers[4][64];
    static unsigned next = 0;
    char* text = buffers[next];
    next = (next + 1) % 4;
    std::snprintf(text, 64, "%u.%u.%u.%u:%i", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                  int(uint16_t(port)));
    return text;
}

bool parse_steam_id(const char* text, uint64_t& id) {
    long long value = 0;
    if (!text || std::sscanf(text, "%lld", &value) != 1) {
        id = 0;
        return false;
    }
    id = static_cast<uint64_t>(value);
    return true;
}

bool steam_id_is_valid(uint64_t id) {
    const uint32_t account = uint32_t(id);
    const uint32_t instance = uint32_t(id >> 32) & 0xFFFFF;
    const uint32_t type = uint32_t(id >> 52) & 0xF;
    const uint32_t universe = uint32_t(id >> 56);
    if (type < 1 || type > 10 || universe < 1 || universe > 5)
        return false;
    if (type == 1)
        return account != 0 && instance == 1;
    if (type == 7)
        return account != 0 && instance == 0;
    return true;
}

} // namespace kvl::network

std::string steam_id_to_string(uint64_t id) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(id));
    if (length <= 0)
        return "invalid_sid";
    return text;
}
