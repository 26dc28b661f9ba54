// The online-services layer's files: a stats store (written whole: temp file,
// fsync, rename) beside a plain write of the same bytes, and a download of a
// 10,000-entry leaderboard (read under the lock, parsed, ranked, copied out)
// beside reading the file and std::sort of its entries.
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_files.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace platform::steam;

constexpr uint32_t kBenchApp = 480;
constexpr int kBoardEntries = 10000;

struct Fixture {
    Fixture() {
        folder = fs::temp_directory_path() / ("kvl_steam_bench_" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        std::string refusal;
        root = Root::open((folder / "root").string(), refusal);
        const std::string schema = "kvl-steam-schema 1\nstat kills 0 0 - 0\nstat level 1 1 50 0\n"
                                   "stat wins 0 - - 0\nleaderboard score descending\n";
        root->make_folders("apps/480/leaderboards");
        root->write_file("apps/480/schema.txt", std::vector<uint8_t>(schema.begin(), schema.end()));
        std::vector<LeaderboardEntry> entries;
        std::mt19937 random(7);
        for (int i = 0; i < kBoardEntries; ++i)
            entries.push_back({uint32_t(1000 + i), int32_t(random() % 1000000)});
        board_path = "apps/480/leaderboards/" + leaderboard_file_name("score");
        root->write_file(board_path, encode_leaderboard(entries));
        ClientOptions options;
        options.root = root->path();
        options.user = 1;
        options.app_id = kBenchApp;
        client = Client::start(options, refusal);
        client->request_current_stats();
        client->run_callbacks();
    }
    ~Fixture() {
        client.reset();
        root.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<Root> root;
    std::unique_ptr<Client> client;
    std::string board_path;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_StatsStore(benchmark::State& state) {
    Fixture& f = fixture();
    int32_t kills = 0;
    for (auto _ : state) {
        f.client->set_stat("kills", ++kills);
        if (!f.client->store_stats())
            state.SkipWithError("store refused");
        f.client->run_callbacks();
    }
}

void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    Fixture& f = fixture();
    UserStats stats;
    stats.stats = {{"kills", 123456}, {"level", 7}, {"wins", 0}};
    const auto bytes = encode_user_stats(stats);
    const std::string path = (f.folder / "plain.txt").string();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            state.SkipWithError("write failed");
        ::close(fd);
    }
}

void BM_LeaderboardDownload10000(benchmark::State& state) {
    Fixture& f = fixture();
    const uint64_t board = 1;
    for (auto _ : state) {
        LeaderboardScoresDownloaded_t answer;
        int owner = 0;
        const uint64_t call = f.client->download_entries(board, kLeaderboardGlobal, 1, kBoardEntries);
        f.client->register_call_result(&owner, call, [&](const void* r, bool) {
            answer = *static_cast<const LeaderboardScoresDownloaded_t*>(r);
        });
        f.client->run_callbacks();
        LeaderboardEntry_t last;
        if (answer.entry_count != kBoardEntries || !f.client->downloaded_entry(answer.entries, kBoardEntries - 1, last))
            state.SkipWithError("download incomplete");
        benchmark::DoNotOptimize(last);
    }
}

// The file's entries are little-endian pairs of 32-bit words, as the struct is here.
static_assert(sizeof(LeaderboardEntry) == 8);

void BM_ReadFileAndSort10000(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.root->path() + "/" + f.board_path;
    std::vector<uint8_t> bytes(9 + 8 * kBoardEntries);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        if (n != ssize_t(bytes.size()))
            state.SkipWithError("read failed");
        std::vector<LeaderboardEntry> entries(kBoardEntries);
        std::memcpy(entries.data(), bytes.data() + 9, entries.size() * sizeof(LeaderboardEntry));
        std::sort(entries.begin(), entries.end(),
                  [](const LeaderboardEntry& a, const LeaderboardEntry& b) { return a.score > b.score; });
        benchmark::DoNotOptimize(entries.data());
    }
}

BENCHMARK(BM_StatsStore)->UseRealTime();
BENCHMARK(BM_PlainWriteOfTheSameBytes)->UseRealTime();
BENCHMARK(BM_LeaderboardDownload10000)->UseRealTime();
BENCHMARK(BM_ReadFileAndSort10000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
