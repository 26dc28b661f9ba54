// Messages of 1200 bytes between two processes through the online-services
// layer, send types 0 and 2, beside bare sendto/recvfrom on 127.0.0.1: the
// round trip of one echoed message and the throughput of bursts of 64.
#include "platform/network/socket.h"
#include "platform/steam/steam_client.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kMessageBytes = 1200;
constexpr int kBurst = 64;
constexpr uint64_t kBenchUser1 = 0x0110000100000001ull;
constexpr uint64_t kBenchUser2 = 0x0110000100000002ull;

// An echoing peer in a child process, which ends with its parent.
struct EchoPeer {
    pid_t pid = -1;
    uint16_t port = 0;
    ~EchoPeer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

template <class Body>
pid_t start_echo_child(uint16_t& port, Body body) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        body(ready[1]);
        _exit(0);
    }
    close(ready[1]);
    if (read(ready[0], &port, sizeof port) != sizeof port)
        port = 0;
    close(ready[0]);
    return child;
}

struct SteamPair {
    std::string folder;
    std::unique_ptr<platform::steam::Client> client;
    EchoPeer peer;
    SteamPair() {
        char pattern[] = "/tmp/kvl-steam-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        const std::string root = folder + "/root";
        peer.pid = start_echo_child(peer.port, [&](int ready) {
            platform::steam::ClientOptions o;
            o.root = root;
            o.user = 2;
            std::string refusal;
            auto echo = platform::steam::Client::start(o, refusal);
            uint16_t port = echo ? echo->port() : 0;
            if (write(ready, &port, sizeof port) != sizeof port || !echo)
                return;
            std::vector<uint8_t> buffer(2048);
            for (;;) {
                echo->accept(kBenchUser1);
                uint32_t size = 0;
                uint64_t from = 0;
                while (echo->read(buffer.data(), uint32_t(buffer.size()), size, from))
                    echo->send(from, buffer.data(), size, buffer[0]);
            }
        });
        platform::steam::ClientOptions o;
        o.root = root;
        o.user = 1;
        std::string refusal;
        client = platform::steam::Client::start(o, refusal);
    }
    ~SteamPair() {
        client.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    bool ready() const { return client && peer.port; }
    // Waits for count echoes; unreliable ones the kernel dropped are given
    // up after 100 ms of silence (reliable ones after the layer's 10 s) and counted.
    int64_t lost = 0;
    void wait_for(int count, std::vector<uint8_t>& buffer, bool reliable) {
        uint32_t size = 0;
        uint64_t from = 0;
        auto last = std::chrono::steady_clock::now();
        for (int got = 0; got < count;) {
            if (client->read(buffer.data(), uint32_t(buffer.size()), size, from)) {
                ++got;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(reliable ? 10000 : 100)) {
                lost += count - got;
                return;
            }
        }
    }
};

void run_steam(benchmark::State& state, int burst) {
    const uint8_t send_type = uint8_t(state.range(0));
    SteamPair pair;
    if (!pair.ready()) {
        state.SkipWithError("no echo peer");
        return;
    }
    std::vector<uint8_t> message(kMessageBytes, 0x5A), buffer(2048);
    message[0] = send_type;
    pair.client->send(kBenchUser2, message.data(), kMessageBytes, send_type); // connects
    pair.wait_for(1, buffer, send_type >= 2);
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            pair.client->send(kBenchUser2, message.data(), kMessageBytes, send_type);
        pair.wait_for(burst, buffer, send_type >= 2);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * burst * kMessageBytes);
    state.counters["lost"] = double(pair.lost);
}

void Steam_RoundTrip(benchmark::State& state) { run_steam(state, 1); }
void Steam_Burst64(benchmark::State& state) { run_steam(state, kBurst); }

void run_bare(benchmark::State& state, int burst) {
    EchoPeer peer;
    peer.pid = start_echo_child(peer.port, [](int ready) {
        auto socket = platform::socket_open(platform::SocketKind::udp);
        uint32_t address = 0;
        uint16_t port = 0;
        if (!platform::socket_bind(socket, kLoopback, 0) || !platform::socket_local_address(socket, address, port))
            port = 0;
        if (write(ready, &port, sizeof port) != sizeof port || !port)
            return;
        std::vector<uint8_t> buffer(2048);
        for (;;) {
            const int n = platform::socket_recv_from(socket, buffer.data(), int(buffer.size()), address, port);
            if (n > 0)
                platform::socket_send_to(socket, buffer.data(), n, address, port);
        }
    });
    auto socket = platform::socket_open(platform::SocketKind::udp);
    if (!peer.port || !platform::socket_bind(socket, kLoopback, 0)) {
        state.SkipWithError("no echo peer");
        return;
    }
    std::vector<uint8_t> message(kMessageBytes, 0x5A), buffer(2048);
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            platform::socket_send_to(socket, message.data(), kMessageBytes, kLoopback, peer.port);
        uint32_t address = 0;
        uint16_t port = 0;
        for (int got = 0; got < burst;)
            if (platform::socket_recv_from(socket, buffer.data(), int(buffer.size()), address, port) > 0)
                ++got;
    }
    platform::socket_close(socket);
    state.SetBytesProcessed(int64_t(state.iterations()) * burst * kMessageBytes);
}

void Bare_RoundTrip(benchmark::State& state) { run_bare(state, 1); }
void Bare_Burst64(benchmark::State& state) { run_bare(state, kBurst); }

} // namespace

BENCHMARK(Steam_RoundTrip)->Arg(0)->Arg(2)->UseRealTime();
BENCHMARK(Steam_Burst64)->Arg(0)->Arg(2)->UseRealTime();
BENCHMARK(Bare_RoundTrip)->UseRealTime();
BENCHMARK(Bare_Burst64)->UseRealTime();

BENCHMARK_MAIN();
