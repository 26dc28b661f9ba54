// Asking game servers through the online-services layer on 127.0.0.1: the
// round trip of a details query answered by a host's responder thread,
// beside a bare UDP echo by a thread; and a local-network list of 100
// servers, each pinged, from request to its end.
#include "platform/network/socket.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_game_server.h"
#include "platform/steam/steam_server_queries.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace platform::steam;

constexpr uint32_t kBenchLoopback = 0x7F000001;
constexpr uint32_t kBenchApp = 480;

struct BenchRoot {
    std::string folder;
    BenchRoot() {
        char pattern[] = "/tmp/kvl-steam-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
    }
    ~BenchRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ClientOptions options(uint32_t user) const {
        ClientOptions o;
        o.root = folder + "/root";
        o.user = user;
        o.app_id = kBenchApp;
        return o;
    }
};

struct Hosted {
    std::unique_ptr<Client> client;
    std::unique_ptr<GameServerHost> host;
};

Hosted host_one(const BenchRoot& root) {
    Hosted h;
    std::string refusal;
    h.client = Client::start(root.options(0), refusal);
    if (!h.client || !h.client->log_on_game_server())
        return h;
    GameServerParams params;
    params.game_port = 27015;
    params.game_dir = "fx";
    h.host = GameServerHost::start(*h.client, params, refusal);
    if (h.host)
        h.host->log_on();
    return h;
}

struct Waiter : ISteamMatchmakingPingResponse, ISteamMatchmakingServerListResponse {
    bool done = false;
    int responded = 0;
    void ServerResponded(gameserveritem_t&) override { done = true; }
    void ServerFailedToRespond() override { done = true; }
    void ServerResponded(HServerListRequest, int) override { ++responded; }
    void ServerFailedToRespond(HServerListRequest, int) override {}
    void RefreshComplete(HServerListRequest, int) override { done = true; }
};

void pump_until_done(ServerQueries& queries, Waiter& waiter) {
    while (!waiter.done)
        queries.pump();
}

void BM_DetailsQueryRoundTrip(benchmark::State& state) {
    BenchRoot root;
    Hosted server = host_one(root);
    std::string refusal;
    auto asker = Client::start(root.options(1), refusal);
    auto queries = asker ? ServerQueries::start(asker->root(), {}, refusal) : nullptr;
    if (!server.host || !queries) {
        state.SkipWithError("no host or asker");
        return;
    }
    for (auto _ : state) {
        Waiter waiter;
        queries->PingServer(kBenchLoopback, server.host->query_port(), &waiter);
        pump_until_done(*queries, waiter);
    }
}
BENCHMARK(BM_DetailsQueryRoundTrip)->UseRealTime();

void BM_RawUdpEchoRoundTrip(benchmark::State& state) {
    using namespace platform;
    SocketHandle echo = socket_open(SocketKind::udp), asker = socket_open(SocketKind::udp);
    uint32_t address = 0;
    uint16_t echo_port = 0;
    socket_bind(echo, kBenchLoopback, 0);
    socket_local_address(echo, address, echo_port);
    socket_bind(asker, kBenchLoopback, 0);
    std::atomic<bool> stop{false};
    std::thread echoer([&] {
        uint8_t buffer[1500];
        while (!stop) {
            pollfd wait{echo, POLLIN, 0};
            if (poll(&wait, 1, 100) != 1)
                continue;
            uint32_t from = 0;
            uint16_t port = 0;
            const int n = socket_recv_from(echo, buffer, int(sizeof buffer), from, port);
            if (n > 0)
                socket_send_to(echo, buffer, n, from, port);
        }
    });
    uint8_t request[10] = {'K', 'Q', 'R', 'Y', 1, 1, 0, 0, 0, 0}, answer[1500];
    for (auto _ : state) {
        socket_send_to(asker, request, int(sizeof request), kBenchLoopback, echo_port);
        uint32_t from = 0;
        uint16_t port = 0;
        benchmark::DoNotOptimize(socket_recv_from(asker, answer, int(sizeof answer), from, port));
    }
    stop = true;
    echoer.join();
    socket_close(echo);
    socket_close(asker);
}
BENCHMARK(BM_RawUdpEchoRoundTrip)->UseRealTime();

void BM_LocalNetworkListOfServers(benchmark::State& state) {
    BenchRoot root;
    const int count = std::getenv("KVL_BENCH_SMOKE") ? 10 : 100;
    std::vector<Hosted> servers;
    for (int i = 0; i < count; ++i) {
        servers.push_back(host_one(root));
        if (!servers.back().host) {
            state.SkipWithError("no host");
            return;
        }
    }
    std::string refusal;
    auto asker = Client::start(root.options(1), refusal);
    auto queries = asker ? ServerQueries::start(asker->root(), {}, refusal) : nullptr;
    if (!queries) {
        state.SkipWithError("no asker");
        return;
    }
    for (auto _ : state) {
        Waiter waiter;
        const HServerListRequest request = queries->RequestLANServerList(kBenchApp, &waiter);
        pump_until_done(*queries, waiter);
        if (waiter.responded != count)
            state.SkipWithError("a server did not answer");
        queries->ReleaseRequest(request);
    }
    state.counters["servers"] = count;
}
BENCHMARK(BM_LocalNetworkListOfServers)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
