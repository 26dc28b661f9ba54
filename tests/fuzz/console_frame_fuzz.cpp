// Console-server frames: the bytes a client sends, handed to a connection's
// frame parser in pieces (no socket: the parser only looks at its buffer).
// The first byte sets the piece length, so chunks split across reads are met.
#include "fuzz_target.h"

#include "korvelx/utility/console/console_connection.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view console_sources[] = {"utility/console_connection.cpp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 16;
    ++data;
    --size;
    kvl_fuzz::expect_error_or_success({console_sources}, [&] {
        kvl::ConsoleConnection connection(nullptr, kvl::SocketAddress());
        std::string command;
        for (size_t offset = 0; offset < size; offset += piece) {
            connection.append_received(data + offset, std::min(piece, size - offset));
            for (;;) {
                const auto chunk = connection.next_chunk(command);
                if (chunk == kvl::ConsoleConnection::Chunk::malformed)
                    return; // the server drops the client here
                if (chunk == kvl::ConsoleConnection::Chunk::incomplete)
                    break;
            }
        }
    });
    return 0;
}
