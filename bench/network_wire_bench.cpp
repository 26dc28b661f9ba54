// The network wire: bit packing of 18-bit values beside memcpy and a
// byte-aligned encoder, packing a full unit packet, and 100-byte ordered
// packets through two connections over UDP on 127.0.0.1 beside ENet's
// reliable channel, and the reliable channel beside ENet's in one run.
#include "network/connection.h"
#include "network/simple_packet.h"
#include "network/unit_packets.h"

#include "korvelx/utility/packer/bit_packer.h"
#include "korvelx/utility/packer/value_packers.h"
#include "platform/network/socket.h"

#include <benchmark/benchmark.h>

#ifdef KVL_BENCH_ENET
#include <enet/enet.h>
#endif

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kValues = 4096;
constexpr int kValueBits = 18;

std::vector<uint32_t> wire_bench_values() {
    std::mt19937 random(5);
    std::vector<uint32_t> values(kValues);
    for (uint32_t& v : values)
        v = random() & ((1u << kValueBits) - 1u);
    return values;
}

void BM_BitPacking(benchmark::State& state) {
    const auto values = wire_bench_values();
    std::vector<uint8_t> buffer(kValues * 3);
    for (auto _ : state) {
        kvl::BitPacker packer(buffer.data(), buffer.size());
        for (uint32_t v : values)
            packer.write_bits(v, kValueBits);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kValues * kValueBits / 8);
}
BENCHMARK(BM_BitPacking);

void BM_ByteAlignedEncoding(benchmark::State& state) {
    const auto values = wire_bench_values();
    std::vector<uint8_t> buffer(kValues * 3);
    for (auto _ : state) {
        uint8_t* out = buffer.data();
        for (uint32_t v : values) {
            out[0] = uint8_t(v);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v >> 16);
            out += 3;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kValues * kValueBits / 8);
}
BENCHMARK(BM_ByteAlignedEncoding);

void BM_Memcpy(benchmark::State& state) {
    const auto values = wire_bench_values();
    std::vector<uint8_t> buffer(kValues * 4);
    for (auto _ : state) {
        std::memcpy(buffer.data(), values.data(), kValues * 4);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kValues * kValueBits / 8);
}
BENCHMARK(BM_Memcpy);

void BM_UnitPacket103Records(benchmark::State& state) {
    for (auto _ : state) {
        PacketRef<UnitPacket> packet(new UnitPacket(1.0f));
        for (int i = 0; i < 103; ++i)
            packet->add(UnitRecord{i, kvl::Vector3(float(i), -float(i), 10.0f), kvl::GQuat(0, 0, 0.6f, 0.8f)});
        benchmark::DoNotOptimize(packet->packed_bytes());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 103);
}
BENCHMARK(BM_UnitPacket103Records);

constexpr uint32_t kWireLoopback = 0x7F000001;
constexpr int kOrderedPerRound = 64;

class WireBenchClock : public NetworkClock {
public:
    float now() const override { return _now; }
    void tick() { _now += 1.0f / 60.0f; }

private:
    float _now = 0.0f;
};

class WireBenchUdp : public DatagramSender {
public:
    WireBenchUdp() {
        socket = platform::socket_open(platform::SocketKind::udp);
        platform::socket_bind(socket, kWireLoopback, 0);
        uint32_t address = 0;
        platform::socket_local_address(socket, address, port);
        platform::socket_set_blocking(socket, false);
    }
    ~WireBenchUdp() override { platform::socket_close(socket); }
    void send_to(const Address&, const uint8_t* bytes, size_t size) override {
        platform::socket_send_to(socket, bytes, int(size), kWireLoopback, peer_port);
    }
    void read_into(Connection& connection) {
        uint8_t buffer[1500];
        uint32_t from = 0;
        uint16_t from_port = 0;
        int size;
        while ((size = platform::socket_recv_from(socket, buffer, sizeof buffer, from, from_port)) >= 0)
            connection.read_datagram(buffer, size_t(size));
    }

    platform::SocketHandle socket;
    uint16_t port = 0;
    uint16_t peer_port = 0;
};

void wire_bench_service(Connection& c) {
    c.statistics().expire();
    if (!c.can_send_more())
        return;
    c.update();
    c.flush_unreliable();
    while (c.can_send_more() && c.may_send_ordered() && (c.reliable_sender().has_data() || c.ordered_sender().has_data()))
        if (!c.write_datagram(1500))
            break;
}

// Two connections over UDP on 127.0.0.1, both served in this process.
struct ConnectionPair {
    ConnectionPair() {
        a_socket.peer_port = b_socket.port;
        b_socket.peer_port = a_socket.port;
        b.set_hand_on_observer(&ConnectionPair::observe, this);
    }
    // Sends count packets from a to b, made by make, and serves both ends
    // until b has handled them all.
    template <class Make>
    void pass(int count, int32_t kind, Make make) {
        counted_kind = kind;
        for (int i = 0; i < count; ++i)
            a.send(make());
        sent += count;
        while (handled < sent) {
            clock.tick();
            wire_bench_service(a);
            b_socket.read_into(b);
            wire_bench_service(b);
            a_socket.read_into(a);
            kvl::release_all(kvl::deferred_release_list());
        }
    }
    static void observe(void* context, const Packet& packet) {
        auto* pair = static_cast<ConnectionPair*>(context);
        if (packet.kind() == pair->counted_kind)
            ++pair->handled;
    }

    WireBenchClock clock;
    WireBenchUdp a_socket, b_socket;
    Connection a{Address{2, 0}, a_socket, clock}, b{Address{1, 0}, b_socket, clock};
    int32_t counted_kind = 0;
    int64_t sent = 0, handled = 0;
};

const std::string kOrderedText(98, 'x');

// Both ends in this process, each frame of the bench one frame of both.
void BM_OrderedPacketsConnection(benchmark::State& state) {
    ConnectionPair pair;
    for (auto _ : state)
        pair.pass(kOrderedPerRound, 3, [] { return make_packet<DebugStringPacket>(kOrderedText); });
    state.SetItemsProcessed(pair.sent);
    state.SetBytesProcessed(pair.sent * 100);
}
BENCHMARK(BM_OrderedPacketsConnection);

#ifdef KVL_BENCH_ENET
// A server and a client host of ENet on 127.0.0.1, connected.
struct EnetPair {
    EnetPair() {
        if (enet_initialize() != 0)
            return;
        initialised = true;
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        server = enet_host_create(&address, 1, 1, 0, 0);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!server || !client)
            return;
        ENetAddress bound{};
        enet_socket_get_address(server->socket, &bound);
        enet_address_set_host(&bound, "127.0.0.1");
        peer = enet_host_connect(client, &bound, 1, 0);
        ENetEvent event;
        for (int i = 0; i < 1000 && !connected; ++i) {
            while (enet_host_service(server, &event, 0) > 0) {
            }
            while (enet_host_service(client, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    connected = true;
        }
    }
    ~EnetPair() {
        if (client)
            enet_host_destroy(client);
        if (server)
            enet_host_destroy(server);
        if (initialised)
            enet_deinitialize();
    }
    // Sends count reliable packets of size bytes and serves both hosts
    // until the server has received them all.
    void pass(int count, size_t size) {
        std::vector<uint8_t> payload(size, 'x');
        for (int i = 0; i < count; ++i)
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        sent += count;
        ENetEvent event;
        while (received < sent) {
            enet_host_service(client, &event, 0);
            while (enet_host_service(server, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    ++received;
                    enet_packet_destroy(event.packet);
                }
        }
    }

    bool initialised = false, connected = false;
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* peer = nullptr;
    int64_t sent = 0, received = 0;
};

void BM_OrderedPacketsEnet(benchmark::State& state) {
    EnetPair enet;
    if (!enet.connected) {
        state.SkipWithError("no ENet connection");
        return;
    }
    for (auto _ : state)
        enet.pass(kOrderedPerRound, 100);
    state.SetItemsProcessed(enet.sent);
    state.SetBytesProcessed(enet.sent * 100);
}
BENCHMARK(BM_OrderedPacketsEnet);

// The reliable channel and ENet's in one run, each round the same number
// of 100-byte messages through each: here an ordered debug string of 98
// characters (kind, length and text: 100 bytes on the wire), delivered
// reliably and in order as ENet's reliable channel delivers. The counters give
// both rates and their ratio (above 1: the reliable channel is faster).
void BM_ReliableChannelBesideEnet(benchmark::State& state) {
    EnetPair enet;
    if (!enet.connected) {
        state.SkipWithError("no ENet connection");
        return;
    }
    ConnectionPair pair;
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto start = Clock::now();
        pair.pass(kOrderedPerRound, 3, [] { return make_packet<DebugStringPacket>(kOrderedText); });
        const auto middle = Clock::now();
        enet.pass(kOrderedPerRound, 100);
        ours += middle - start;
        theirs += Clock::now() - middle;
    }
    const double ours_s = std::chrono::duration<double>(ours).count();
    const double theirs_s = std::chrono::duration<double>(theirs).count();
    const double ours_rate = ours_s > 0.0 ? double(pair.sent) / ours_s : 0.0;
    const double theirs_rate = theirs_s > 0.0 ? double(enet.sent) / theirs_s : 0.0;
    state.counters["reliable_pps"] = ours_rate;
    state.counters["enet_pps"] = theirs_rate;
    state.counters["ratio"] = theirs_rate > 0.0 ? ours_rate / theirs_rate : 0.0;
    state.SetItemsProcessed(pair.sent + enet.sent);
}
BENCHMARK(BM_ReliableChannelBesideEnet);
#endif

} // namespace

BENCHMARK_MAIN();
