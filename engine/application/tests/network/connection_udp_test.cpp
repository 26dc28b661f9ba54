// Two connections in two processes over real UDP on 127.0.0.1, each sending
// through a seeded shim that loses, duplicates and reorders datagrams.
#include "lossy_carrier.h"

#include "network/session_packets.h"
#include "network/simple_packet.h"

#include "platform/network/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using kvl_net_test::ManualClock;
using kvl_net_test::service_connection;

constexpr uint32_t k_udp_loopback = 0x7F000001;

class UdpShim : public DatagramSender {
public:
    UdpShim(platform::SocketHandle socket, uint16_t peer_port, uint32_t seed)
        : _socket(socket), _peer_port(peer_port), _random(seed) {}

    void send_to(const Address&, const uint8_t* bytes, size_t size) override {
        std::vector<uint8_t> datagram(bytes, bytes + size);
        if (roll() < 30)
            return;
        if (roll() < 10)
            put(datagram);
        // Held back behind the next one now and then.
        if (_held.empty() && roll() < 20) {
            _held = datagram;
            return;
        }
        put(datagram);
        if (!_held.empty()) {
            put(_held);
            _held.clear();
        }
    }

private:
    int roll() { return static_cast<int>(_random() % 100); }
    void put(const std::vector<uint8_t>& datagram) {
        platform::socket_send_to(_socket, datagram.data(), int(datagram.size()), k_udp_loopback, _peer_port);
    }

    platform::SocketHandle _socket;
    uint16_t _peer_port;
    std::mt19937 _random;
    std::vector<uint8_t> _held;
};

struct UdpEnd {
    platform::SocketHandle socket = platform::kInvalidSocket;
    uint16_t port = 0;
};

UdpEnd open_udp_end() {
    UdpEnd end;
    end.socket = platform::socket_open(platform::SocketKind::udp);
    platform::socket_bind(end.socket, k_udp_loopback, 0);
    uint32_t address = 0;
    platform::socket_local_address(end.socket, address, end.port);
    platform::socket_set_blocking(end.socket, false);
    return end;
}

// One frame: wait briefly for datagrams, read them all, then service.
void udp_frame(Connection& connection, ManualClock& clock, platform::SocketHandle socket) {
    std::vector<bool> ready, unused_write, unused_error;
    platform::socket_select({socket}, {}, {}, 1000, ready, unused_write, unused_error);
    uint8_t buffer[1500];
    for (;;) {
        uint32_t from = 0;
        uint16_t from_port = 0;
        const int size = platform::socket_recv_from(socket, buffer, sizeof buffer, from, from_port);
        if (size < 0)
            break;
        connection.read_datagram(buffer, size_t(size));
    }
    clock.advance(1.0f / 60.0f);
    service_connection(connection);
    kvl::release_all(kvl::deferred_release_list());
}

constexpr uint32_t k_udp_count = 10000;
constexpr int k_udp_frame_limit = 60000;
constexpr auto k_udp_time_limit = std::chrono::seconds(120);

struct UdpReceived {
    std::vector<int> reliable_seen = std::vector<int>(k_udp_count, 0);
    std::vector<uint32_t> ordered;
    bool done = false;
    bool duplicate = false;

    static void observe(void* context, const Packet& packet) {
        auto* self = static_cast<UdpReceived*>(context);
        if (packet.kind() == 25) {
            const uint32_t n = static_cast<const UnitSpawnedPacket&>(packet).unit_id();
            if (n < k_udp_count && ++self->reliable_seen[n] > 1)
                self->duplicate = true;
        } else if (packet.kind() == 11) {
            const auto& p = static_cast<const AssignClientUnitIdPacket&>(packet);
            self->ordered.push_back(uint32_t(p.client_id()) | (uint32_t(p.network_id()) << 16));
        } else if (packet.kind() == 3) {
            self->done = true;
        }
    }
};

// The receiving process: its exit status tells what arrived.
int run_udp_receiver(UdpEnd own, uint16_t peer_port) {
    ManualClock clock;
    UdpShim shim(own.socket, peer_port, 777);
    Connection connection(Address{1, 0}, shim, clock);
    UdpReceived received;
    connection.set_hand_on_observer(&UdpReceived::observe, &received);
    const auto start = std::chrono::steady_clock::now();
    int after_done = 0;
    for (int frame = 0; frame < k_udp_frame_limit && after_done < 600; ++frame) {
        if (std::chrono::steady_clock::now() - start > k_udp_time_limit)
            return 4;
        udp_frame(connection, clock, own.socket);
        if (received.done)
            ++after_done;
    }
    if (!received.done)
        return 4;
    if (received.duplicate)
        return 1;
    if (received.ordered.size() != k_udp_count)
        return 3;
    for (uint32_t i = 0; i < k_udp_count; ++i)
        if (received.ordered[i] != i)
            return 2;
    for (int seen : received.reliable_seen)
        if (seen != 1)
            return 3;
    return 0;
}

TEST(ConnectionUdpTest, TwoProcessesDeliverReliableAndOrderedExactlyOnce) {
    const UdpEnd sender_end = open_udp_end();
    const UdpEnd receiver_end = open_udp_end();
    ASSERT_NE(sender_end.port, 0);
    ASSERT_NE(receiver_end.port, 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 5;
        try {
            status = run_udp_receiver(receiver_end, sender_end.port);
        } catch (...) {
        }
        _exit(status);
    }

    ManualClock clock;
    UdpShim shim(sender_end.socket, receiver_end.port, 555);
    Connection connection(Address{2, 0}, shim, clock);
    // The datagram numbers wrap during the run.
    for (int i = 0; i < 65000; ++i)
        connection.write_datagram(0);
    uint32_t next = 0;
    bool done_sent = false;
    const auto start = std::chrono::steady_clock::now();
    int frame = 0;
    for (; frame < k_udp_frame_limit; ++frame) {
        if (std::chrono::steady_clock::now() - start > k_udp_time_limit)
            break;
        for (int i = 0; i < 40 && next < k_udp_count; ++i, ++next) {
            connection.send(make_packet<UnitSpawnedPacket>(next));
            connection.send(make_packet<AssignClientUnitIdPacket>(uint16_t(next), uint16_t(next >> 16)));
        }
        udp_frame(connection, clock, sender_end.socket);
        const bool settled = next == k_udp_count && connection.reliable_sender().pending_count() == 0 &&
                             connection.ordered_sender().pending_count() == 0;
        if (settled && !done_sent) {
            connection.send(make_packet<DebugStringPacket>("done"));
            done_sent = true;
        } else if (settled && done_sent) {
            break;
        }
    }
    // Serve the receiver's last acknowledgements until it ends.
    int status = 0;
    for (int i = 0; i < 5000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        udp_frame(connection, clock, sender_end.socket);
        status = -1;
    }
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    platform::socket_close(sender_end.socket);
    platform::socket_close(receiver_end.socket);
    EXPECT_LT(frame, k_udp_frame_limit);
    EXPECT_TRUE(done_sent);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 duplicate, 2 out of order, 3 missing, 4 time limit";
}

} // namespace
