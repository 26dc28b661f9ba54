// Datagrams from a peer: read by a connection, which then writes its answers.
// The first byte chooses whether the connection was asked for reliable and
// ordered traffic before; the rest is one datagram. A short datagram
// ends in UnpackError, which the session reports; anything else must not escape.
#include "fuzz_target.h"

#include "network/connection.h"

#include <vector>

namespace {

class DatagramFuzzSink : public DatagramSender {
public:
    void send_to(const Address&, const uint8_t*, size_t size) override { bytes += size; }
    size_t bytes = 0;
};

class DatagramFuzzClock : public NetworkClock {
public:
    float now() const override { return 20.0f; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool opened = data[0] & 1;
    std::vector<uint8_t> datagram(data + 1, data + size);
    DatagramFuzzSink sink;
    DatagramFuzzClock clock;
    kvl_fuzz::expect_reader_error_or_success<kvl::UnpackError>([&] {
        Connection connection(Address{7, 0}, sink, clock);
        if (opened)
            connection.on_wants_to_send_ordered();
        connection.read_datagram(datagram.data(), datagram.size());
        connection.update();
        connection.flush_unreliable();
    });
    kvl::release_all(kvl::deferred_release_list());
    return 0;
}
