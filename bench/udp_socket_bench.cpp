// Datagrams per second through the session's socket over Steam messages:
// bursts of 64 datagrams of 1200 bytes sent to an echoing process of another
// user and taken back through the socket's queues, beside the same bursts
// through the bare layer's client.
#include "bench_network_support.h"

#include "network/steam/udp_socket.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBurst = 64;
constexpr int kDatagramBytes = 1200;

// A layer root in a temporary folder with user 2 echoing every message back
// with the send type it arrived with in its first byte.
struct EchoRoot {
    EchoRoot()
        : folder(make_folder()), echo([this](int ready) {
              platform::steam::ClientOptions options;
              options.root = folder + "/root";
              options.user = 2;
              std::string refusal;
              auto client = platform::steam::Client::start(options, refusal);
              if (!kvl_bench::ChildProcess::tell(ready, client ? 1 : 0) || !client)
                  return;
              std::vector<uint8_t> buffer(4096);
              for (;;) {
                  client->run_callbacks();
                  client->accept(platform::steam::user_id(1));
                  uint32_t size = 0;
                  uint64_t from = 0;
                  bool any = false;
                  while (client->read(buffer.data(), uint32_t(buffer.size()), size, from)) {
                      client->send(from, buffer.data(), size, 2);
                      any = true;
                  }
                  if (!any)
                      usleep(20);
              }
          }) {}
    ~EchoRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static std::string make_folder() {
        char pattern[] = "/tmp/kvl-udp-bench-XXXXXX";
        return mkdtemp(pattern) ? pattern : "";
    }
    bool ready() const { return echo.value() == 1; }

    std::string folder;
    kvl_bench::ChildProcess echo;
};

bool waited_too_long(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
}

void UDPSocket_Burst64(benchmark::State& state) {
    EchoRoot root;
    setenv("KVL_STEAM_ROOT", (root.folder + "/root").c_str(), 1);
    setenv("KVL_STEAM_USER", "1", 1);
    if (!root.ready() || !SteamAPI_Init()) {
        state.SkipWithError("no layer user or echo process");
        return;
    }
    {
        kvl_bench::SteadyClock clock;
        kvl::network::steam::UDPSocket socket(clock);
        socket.bind(7);
        socket.set_mode(1);
        const Address peer{platform::steam::user_id(2), 7};
        std::vector<uint8_t> datagram(kDatagramBytes, 0x5A);
        for (auto _ : state) {
            for (int i = 0; i < kBurst; ++i)
                socket.send_to(peer, datagram.data(), datagram.size());
            socket.flush_sends();
            const auto start = std::chrono::steady_clock::now();
            while (socket.incoming().size() < size_t(kBurst)) {
                SteamAPI_RunCallbacks();
                socket.receive_all();
                if (waited_too_long(start)) {
                    state.SkipWithError("a burst did not come back in 20 s");
                    break;
                }
            }
            socket.incoming().clear();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    }
    SteamAPI_Shutdown();
}

void BareLayer_Burst64(benchmark::State& state) {
    EchoRoot root;
    platform::steam::ClientOptions options;
    options.root = root.folder + "/root";
    options.user = 1;
    std::string refusal;
    auto client = platform::steam::Client::start(options, refusal);
    if (!root.ready() || !client) {
        state.SkipWithError("no layer user or echo process");
        return;
    }
    const uint64_t peer = platform::steam::user_id(2);
    std::vector<uint8_t> datagram(kDatagramBytes, 0x5A), buffer(4096);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            client->send(peer, datagram.data(), kDatagramBytes, 2);
        const auto start = std::chrono::steady_clock::now();
        uint32_t size = 0;
        uint64_t from = 0;
        for (int got = 0; got < kBurst;) {
            client->run_callbacks();
            while (client->read(buffer.data(), uint32_t(buffer.size()), size, from))
                ++got;
            if (waited_too_long(start)) {
                state.SkipWithError("a burst did not come back in 20 s");
                break;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

} // namespace

BENCHMARK(UDPSocket_Burst64)->UseRealTime();
BENCHMARK(BareLayer_Burst64)->UseRealTime();

BENCHMARK_MAIN();
