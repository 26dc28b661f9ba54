// Datagrams between the online-services layer's processes: anything arriving
// on the socket must be refused or read within its length, and what is read
// must write back to the same bytes.
#include "fuzz_target.h"

#include <cstdlib>

#include "platform/steam/steam_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::steam;
    auto message = parse_message(data, size);
    if (!message)
        return 0;
    if (message->data < data || message->data + message->size != data + size)
        std::abort();
    if (encode_message(message->header, message->data, message->size) != std::vector<uint8_t>(data, data + size))
        std::abort();
    return 0;
}
