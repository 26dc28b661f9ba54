// The server-query protocol: a datagram on a query port or the asker's
// socket is refused or read within its length; an answer's fields account
// for every byte after the header.
#include "fuzz_target.h"

#include <cstdlib>

#include "platform/steam/steam_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::steam;
    std::string reason;
    if (auto request = parse_query_request(data, size, reason)) {
        if (encode_query_request(*request) != std::vector<uint8_t>(data, data + size))
            std::abort();
    }
    if (auto page = parse_query_answer(data, size, reason)) {
        size_t used = kQueryAnswerHeader;
        for (auto& field : page->fields)
            used += 2 + field.size();
        if (used != size || size > kQueryDatagramMax || page->page >= page->pages)
            std::abort();
    }
    return 0;
}
