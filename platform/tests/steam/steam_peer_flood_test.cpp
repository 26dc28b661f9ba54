// A peer in another process floods a host with reliable messages it cannot
// read yet, then dies: the host keeps at most its byte cap for that peer
// and frees it all when the peer is found dead.
#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/network/socket.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_message.h"
#include "steam_test_root.h"

#if defined(__SANITIZE_ADDRESS__)
#define KVL_FLOOD_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVL_FLOOD_TEST_ASAN 1
#endif
#endif
#ifdef KVL_FLOOD_TEST_ASAN
// The sanitizer's allocator keeps the heap; its runtime tells what is in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace platform::steam;

constexpr uint32_t kFloodMessages = 20000;
constexpr uint32_t kFloodBatch = 50; // fits the host's socket buffer whole
constexpr size_t kFloodPayload = 1200;
const uint64_t kFloodHost = user_id(1);
const uint64_t kFloodPeer = user_id(3);

size_t flood_heap_in_use() {
#ifdef KVL_FLOOD_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

bool flood_write_byte(int fd) {
    const char byte = 1;
    return write(fd, &byte, 1) == 1;
}

bool flood_read_byte(int fd) {
    char byte = 0;
    return read(fd, &byte, 1) == 1;
}

// The child: registers as user 3 at a socket of its own and sends the
// messages from first_sequence up in batches, each batch announced on
// sent and waited for on go. Never returns.
[[noreturn]] void flood_peer(const std::string& root_path, uint32_t first_sequence, uint16_t host_port, int sent,
                             int go) {
    std::string refusal;
    auto root = Root::open(root_path, refusal);
    auto user = root ? root->claim_user(3) : nullptr;
    auto socket = platform::socket_open(platform::SocketKind::udp);
    uint32_t address = 0;
    uint16_t port = 0;
    if (!user || socket == platform::kInvalidSocket || !platform::socket_bind(socket, 0x7F000001, 0) ||
        !platform::socket_local_address(socket, address, port))
        _exit(1);
    auto life = root->register_process("flood-peer", {kFloodPeer, 0, port});
    if (!life || !flood_write_byte(sent))
        _exit(1);
    const std::vector<uint8_t> payload(kFloodPayload, 0xA5);
    for (uint32_t i = 0; i < kFloodMessages; ++i) {
        const auto datagram = encode_message({MessageType::connect, 2, kFloodPeer, kFloodHost, first_sequence + i},
                                             payload.data(), payload.size());
        if (platform::socket_send_to(socket, datagram.data(), int(datagram.size()), 0x7F000001, host_port) !=
            int(datagram.size()))
            _exit(1);
        if ((i + 1) % kFloodBatch == 0 && (!flood_write_byte(sent) || !flood_read_byte(go)))
            _exit(1);
    }
    for (;;)
        pause(); // killed by the test
}

TEST(SteamPeerFlood, AFloodingPeerIsHeldUnderItsCapAndFreedWhenItDies) {
    const struct {
        const char* name;
        uint32_t first_sequence;
    } cases[] = {
        {"far ahead of the one awaited", 2},
        {"in order, never accepted", 1},
    };
    const size_t cost = kFloodPayload + Client::kStoredMessageOverhead;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steam_test::TempSteamRoot temp;
        steam_test::WarningCatcher warnings;
        int64_t clock = 1000000;
        ClientOptions options;
        options.root = temp.path;
        options.user = 1;
        options.now_ms = [&clock] { return clock; };
        std::string refusal;
        auto host = Client::start(options, refusal);
        ASSERT_TRUE(host) << refusal;
        host->run_callbacks();
        warnings.lines.reserve(64);
        const size_t heap_before = flood_heap_in_use();

        int sent[2], go[2];
        ASSERT_EQ(pipe(sent), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(sent[0]);
            close(go[1]);
            flood_peer(temp.path, c.first_sequence, host->port(), sent[1], go[0]);
        }
        close(sent[1]);
        close(go[0]);
        ASSERT_TRUE(flood_read_byte(sent[0])); // registered
        size_t most_stored = 0, most_heap = 0;
        for (uint32_t batch = 0; batch < kFloodMessages / kFloodBatch; ++batch) {
            ASSERT_TRUE(flood_read_byte(sent[0])) << "batch " << batch;
            host->run_callbacks(); // the whole batch waits in the socket
            clock += 10;           // four seconds in all
            most_stored = std::max(most_stored, host->stored_bytes(kFloodPeer));
            most_heap = std::max(most_heap, flood_heap_in_use() - std::min(heap_before, flood_heap_in_use()));
            if (batch + 1 < kFloodMessages / kFloodBatch) {
                ASSERT_TRUE(flood_write_byte(go[1]));
            }
        }
        // Full to the cap, not beyond it; every other message refused and counted.
        const size_t stored = host->stored_bytes(kFloodPeer);
        EXPECT_LE(most_stored, Client::kPeerByteCap);
        EXPECT_GT(stored + cost, Client::kPeerByteCap);
        EXPECT_EQ(host->dropped(), kFloodMessages - stored / cost);
        // The heap grew by the cap and some change, not by the 24 MB sent.
        EXPECT_LT(most_heap, Client::kPeerByteCap + 256 * 1024);
        // Two kinds of refusal at most, each written at most once a second,
        // the later lines with the count of those left out.
        EXPECT_LE(warnings.lines.size(), 10u);
        EXPECT_TRUE(warnings.has(" more left out)"));

        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(sent[0]);
        close(go[1]);
        clock += 250; // the next look at the peer's life lock
        host->run_callbacks();
        EXPECT_EQ(host->stored_bytes(kFloodPeer), 0u);
        const size_t heap_after = flood_heap_in_use();
        EXPECT_LT(heap_after, heap_before + 16 * 1024) << heap_before << " before";
    }
}

} // namespace
