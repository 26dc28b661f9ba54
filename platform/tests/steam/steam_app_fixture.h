#pragma once
// Participants of one app on a temporary root, the app's files written the
// way a publisher and the users' machines would, a clock the test moves,
// forked peers, and the callbacks each participant saw.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"
#include "steam_test_root.h"

namespace steam_test {

constexpr uint32_t kApp = 480;

// A publisher's schema: bounded, increment-only and free stats, two
// achievements, boards of both sorts.
inline const char* const kSchemaText =
    "kvl-steam-schema 1\n"
    "stat kills 0 0 - 1\n"
    "stat level 1 1 50 0\n"
    "stat wins 0 - - 0\n"
    "achievement first_blood \"First Blood\" \"Win a \\\"duel\\\"\" 0\n"
    "achievement secret \"Hidden One\" \"Found it\" 1\n"
    "leaderboard fastest ascending\n"
    "leaderboard score descending\n";

// What one participant's registered callbacks received, copied.
struct Seen {
    std::map<int, std::vector<std::vector<uint8_t>>> records;
    template <class R>
    std::vector<R> of() const {
        std::vector<R> out;
        auto it = records.find(R::k_iCallback);
        if (it != records.end())
            for (auto& bytes : it->second) {
                R r;
                std::memcpy(&r, bytes.data(), sizeof r);
                out.push_back(r);
            }
        return out;
    }
};

class AppFixture {
public:
    TempSteamRoot temp;
    int64_t clock = 1000000;

    AppFixture() {
        std::string refusal;
        root = platform::steam::Root::open(temp.path, refusal);
        EXPECT_TRUE(root) << refusal;
    }

    // Writes a file of the root (its folders made as the layer makes them).
    void write(const std::string& relative, const std::string& text) {
        const auto slash = relative.rfind('/');
        ASSERT_TRUE(root->make_folders(relative.substr(0, slash)));
        ASSERT_TRUE(root->write_file(relative, std::vector<uint8_t>(text.begin(), text.end())));
    }
    void write_schema(const std::string& text = kSchemaText) { write("apps/480/schema.txt", text); }
    void write_profile(uint32_t account, const std::string& lines) {
        write("users/" + std::to_string(account) + "/profile.txt", "kvl-steam-profile 1\n" + lines);
    }
    std::string read(const std::string& relative) {
        auto bytes = root->read_file(relative);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    }

    platform::steam::ClientOptions options(uint32_t user, uint32_t app = kApp) {
        platform::steam::ClientOptions o;
        o.root = temp.path;
        o.user = user;
        o.app_id = app;
        o.now_ms = [this] { return clock; };
        return o;
    }
    // A participant whose callbacks of the given ids are kept in seen.
    std::unique_ptr<platform::steam::Client> start(uint32_t user, Seen* seen = nullptr, uint32_t app = kApp) {
        std::string refusal;
        auto client = platform::steam::Client::start(options(user, app), refusal);
        EXPECT_TRUE(client) << refusal;
        if (client && seen)
            for (int id : {117, 331, 332, 333, 1101, 1102, 1103})
                client->register_callback(seen, id, [seen, id](const void* r) {
                    auto p = static_cast<const uint8_t*>(r);
                    seen->records[id].emplace_back(p, p + record_size(id));
                });
        return client;
    }
    static size_t record_size(int id) {
        switch (id) {
        case 117: return sizeof(IPCFailure_t);
        case 331: return sizeof(GameOverlayActivated_t);
        case 332: return sizeof(GameServerChangeRequested_t);
        case 333: return sizeof(GameLobbyJoinRequested_t);
        case 1101: return sizeof(UserStatsReceived_t);
        case 1102: return sizeof(UserStatsStored_t);
        default: return sizeof(UserAchievementStored_t);
        }
    }

    // Runs the client's callbacks until the call's answer arrives; bounded.
    template <class R>
    bool answer(platform::steam::Client& client, uint64_t call, R& record, bool* io_failure = nullptr) {
        if (!call)
            return false;
        bool got = false;
        int owner = 0;
        client.register_call_result(&owner, call, [&](const void* r, bool failure) {
            std::memcpy(&record, r, sizeof record);
            if (io_failure)
                *io_failure = failure;
            got = true;
        });
        for (int i = 0; i < 1000 && !got; ++i)
            client.run_callbacks();
        client.unregister_call_result(&owner, call);
        return got;
    }

    std::unique_ptr<platform::steam::Root> root;
};

// A participant in a child process that lives until it is killed. ready
// tells the parent it runs; the child's body may set it up first.
class ForkedPeer {
public:
    ForkedPeer(const platform::steam::ClientOptions& options,
               std::function<void(platform::steam::Client&)> setup = {}) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            close(ready[0]);
            std::string refusal;
            auto peer = platform::steam::Client::start(options, refusal);
            if (peer && setup)
                setup(*peer);
            char byte = peer ? 1 : 0;
            if (write(ready[1], &byte, 1) != 1 || !peer)
                _exit(1);
            for (;;) {
                peer->run_callbacks();
                usleep(1000);
            }
        }
        close(ready[1]);
        char byte = 0;
        _running = _pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
    }
    ~ForkedPeer() { kill(); }
    bool running() const { return _running; }
    void kill() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
    }

private:
    pid_t _pid = -1;
    bool _running = false;
};

} // namespace steam_test
