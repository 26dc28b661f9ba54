// Lobbies of the online-services layer: the delay from a join in one
// process to the owner's 506 in another, beside a bare UDP round trip on
// 127.0.0.1; and a list over 100 and 1,000 lobby files, beside a bare
// readdir and read of the same files.
#include "platform/network/socket.h"
#include "platform/steam/steam_client.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kBenchApp = 480;

struct BenchRoot {
    std::string folder;
    BenchRoot() {
        char pattern[] = "/tmp/kvl-steam-lobby-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
    }
    ~BenchRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string root() const { return folder + "/root"; }
};

platform::steam::ClientOptions bench_options(const std::string& root, uint32_t user) {
    platform::steam::ClientOptions o;
    o.root = root;
    o.user = user;
    o.app_id = kBenchApp;
    return o;
}

// A child that ends with its parent.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

template <class Body>
pid_t start_child(Body body) {
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        body();
        _exit(0);
    }
    return child;
}

// The owner, in a child, writes a byte to the pipe at each 506 of an entry;
// the parent joins, waits for the byte, and leaves again.
void Lobby_JoinToOwnersEvent(benchmark::State& state) {
    BenchRoot bench;
    int ready[2], told[2];
    if (pipe(ready) != 0 || pipe(told) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    Child owner;
    owner.pid = start_child([&] {
        std::string refusal;
        auto c = platform::steam::Client::start(bench_options(bench.root(), 1), refusal);
        uint64_t lobby = 0;
        int holder = 0;
        if (c) {
            c->register_call_result(&holder, c->create_lobby(2, 4), [&](const void* r, bool) {
                lobby = static_cast<const LobbyCreated_t*>(r)->lobby;
            });
            c->run_callbacks();
            c->register_callback(&holder, LobbyChatUpdate_t::k_iCallback, [&](const void* r) {
                if (static_cast<const LobbyChatUpdate_t*>(r)->state == kMemberEntered) {
                    char byte = 1;
                    if (write(told[1], &byte, 1) != 1)
                        _exit(1);
                }
            });
        }
        if (write(ready[1], &lobby, sizeof lobby) != sizeof lobby || !lobby)
            return;
        for (;;)
            c->run_callbacks();
    });
    uint64_t lobby = 0;
    if (read(ready[0], &lobby, sizeof lobby) != sizeof lobby || !lobby) {
        state.SkipWithError("no owner");
        return;
    }
    std::string refusal;
    auto joiner = platform::steam::Client::start(bench_options(bench.root(), 2), refusal);
    if (!joiner) {
        state.SkipWithError("no joiner");
        return;
    }
    for (auto _ : state) {
        joiner->join_lobby(lobby);
        char byte = 0;
        if (read(told[0], &byte, 1) != 1) {
            state.SkipWithError("the owner went");
            break;
        }
        state.PauseTiming();
        joiner->run_callbacks(); // the join's answer
        joiner->leave_lobby(lobby);
        state.ResumeTiming();
    }
    for (int fd : {ready[0], ready[1], told[0], told[1]})
        close(fd);
}

void Bare_UdpRoundTrip(benchmark::State& state) {
    int ready[2];
    if (pipe(ready) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    Child echo;
    echo.pid = start_child([&] {
        auto socket = platform::socket_open(platform::SocketKind::udp);
        uint32_t address = 0;
        uint16_t port = 0;
        if (!platform::socket_bind(socket, kLoopback, 0) || !platform::socket_local_address(socket, address, port))
            port = 0;
        if (write(ready[1], &port, sizeof port) != sizeof port || !port)
            return;
        uint8_t buffer[64];
        for (;;) {
            const int n = platform::socket_recv_from(socket, buffer, int(sizeof buffer), address, port);
            if (n > 0)
                platform::socket_send_to(socket, buffer, n, address, port);
        }
    });
    uint16_t port = 0;
    if (read(ready[0], &port, sizeof port) != sizeof port || !port) {
        state.SkipWithError("no echo peer");
        return;
    }
    auto socket = platform::socket_open(platform::SocketKind::udp);
    platform::socket_bind(socket, kLoopback, 0);
    // The size of a lobby hint.
    uint8_t message[35] = {}, buffer[64];
    for (auto _ : state) {
        platform::socket_send_to(socket, message, int(sizeof message), kLoopback, port);
        uint32_t address = 0;
        uint16_t from = 0;
        while (platform::socket_recv_from(socket, buffer, int(sizeof buffer), address, from) <= 0) {
        }
    }
    platform::socket_close(socket);
    close(ready[0]);
    close(ready[1]);
}

// Lobbies of one owner; smoke runs take fewer.
int lobby_count(benchmark::State& state) {
    return std::getenv("KVL_BENCH_SMOKE") ? int(state.range(0) / 10) : int(state.range(0));
}

void Lobby_ListRefresh(benchmark::State& state) {
    BenchRoot bench;
    std::string refusal;
    auto owner = platform::steam::Client::start(bench_options(bench.root(), 1), refusal);
    auto lister = platform::steam::Client::start(bench_options(bench.root(), 2), refusal);
    if (!owner || !lister) {
        state.SkipWithError("no participants");
        return;
    }
    const int count = lobby_count(state);
    for (int i = 0; i < count; ++i)
        owner->create_lobby(2, 4);
    owner->run_callbacks();
    uint32_t found = 0;
    int holder = 0;
    for (auto _ : state) {
        lister->add_lobby_result_count(count);
        lister->register_call_result(&holder, lister->request_lobby_list(), [&](const void* r, bool) {
            found = static_cast<const LobbyMatchList_t*>(r)->count;
        });
        lister->run_callbacks();
    }
    if (found != uint32_t(count))
        state.SkipWithError("lobbies missing from the list");
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void Bare_ReaddirAndRead(benchmark::State& state) {
    BenchRoot bench;
    std::string refusal;
    auto owner = platform::steam::Client::start(bench_options(bench.root(), 1), refusal);
    if (!owner) {
        state.SkipWithError("no owner");
        return;
    }
    const int count = lobby_count(state);
    for (int i = 0; i < count; ++i)
        owner->create_lobby(2, 4);
    const std::string folder = bench.root() + "/live/lobbies/" + std::to_string(kBenchApp);
    std::vector<uint8_t> buffer(1 << 16);
    size_t bytes = 0;
    for (auto _ : state) {
        DIR* dir = opendir(folder.c_str());
        while (dirent* entry = dir ? readdir(dir) : nullptr) {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = open((folder + "/" + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
                bytes += size_t(n);
            close(fd);
        }
        if (dir)
            closedir(dir);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

} // namespace

BENCHMARK(Lobby_JoinToOwnersEvent)->UseRealTime();
BENCHMARK(Bare_UdpRoundTrip)->UseRealTime();
BENCHMARK(Lobby_ListRefresh)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(Bare_ReaddirAndRead)->Arg(100)->Arg(1000)->UseRealTime();

BENCHMARK_MAIN();
