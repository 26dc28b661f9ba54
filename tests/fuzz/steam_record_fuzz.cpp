// Records and files of the online-services layer's shared root: any bytes a
// damaged or hostile file holds must be refused or read within their length,
// and what is read must write back to what reads the same.
#include "fuzz_target.h"

#include <cstdlib>
#include <string>

#include "platform/steam/steam_files.h"
#include "platform/steam/steam_lobby.h"
#include "platform/steam/steam_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::steam;
    if (auto record = parse_process_record(data, size))
        if (encode_record(*record) != std::vector<uint8_t>(data, data + size))
            std::abort();
    if (auto record = parse_counters_record(data, size))
        if (encode_record(*record) != std::vector<uint8_t>(data, data + size))
            std::abort();
    std::string reason;
    if (auto lobby = parse_lobby(data, size, reason)) {
        if (encode_lobby(*lobby) != std::vector<uint8_t>(data, data + size) || !lobby->member(lobby->owner))
            std::abort();
    }
    if (auto stats = parse_user_stats(data, size, reason)) {
        auto bytes = encode_user_stats(*stats);
        auto again = parse_user_stats(bytes.data(), bytes.size(), reason);
        if (!again || *again != *stats)
            std::abort();
    }
    if (auto entries = parse_leaderboard(data, size, reason))
        if (encode_leaderboard(*entries) != std::vector<uint8_t>(data, data + size))
            std::abort();
    if (auto schema = parse_schema(data, size, reason))
        for (auto& rule : schema->stats)
            if ((rule.minimum && rule.default_value < *rule.minimum) ||
                (rule.maximum && rule.default_value > *rule.maximum))
                std::abort();
    if (auto profile = parse_profile(data, size, reason))
        if (profile->state < 1 || profile->state > 4)
            std::abort();
    parse_languages(data, size, reason);
    if (auto id = parse_app_id(data, size))
        if (*id == 0)
            std::abort();
    return 0;
}
