// Records of the online-services layer's shared root: any bytes a damaged or
// hostile file holds must be refused or read within their length, and what
// is read must write back to the same bytes.
#include "fuzz_target.h"

#include <cstdlib>

#include "platform/steam/steam_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::steam;
    if (auto record = parse_process_record(data, size))
        if (encode_record(*record) != std::vector<uint8_t>(data, data + size))
            std::abort();
    if (auto record = parse_counters_record(data, size))
        if (encode_record(*record) != std::vector<uint8_t>(data, data + size))
            std::abort();
    return 0;
}
