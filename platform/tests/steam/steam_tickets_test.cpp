#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/steam/steam_client.h"
#include "steam_test_root.h"

namespace {

using namespace platform::steam;
using steam_test::TempSteamRoot;

constexpr uint64_t kTicketUser = 0x0110000100000001ull;

// A user's client and a game server without a user on one root, with the
// verdicts the server's callbacks saw.
struct TicketFixture {
    TempSteamRoot temp;
    int64_t clock = 1000000;
    int64_t wall = 1700000000;
    std::unique_ptr<Client> user, server;
    std::vector<std::string> verdicts; // "201 <user>", "202 <user> <reason>", "203 <user>"

    ClientOptions options(uint32_t account) {
        ClientOptions o;
        o.root = temp.path;
        o.user = account;
        o.now_ms = [this] { return clock; };
        o.wall_seconds = [this] { return wall; };
        o.ticket_lock_wait_ms = 20;
        return o;
    }
    void start() {
        std::string refusal;
        user = Client::start(options(1), refusal);
        ASSERT_TRUE(user) << refusal;
        server = Client::start(options(0), refusal);
        ASSERT_TRUE(server) << refusal;
        ASSERT_TRUE(server->log_on_game_server());
        server->register_callback(this, 201, [this](const void* r) {
            verdicts.push_back("201 " + std::to_string(static_cast<const GSClientApprove_t*>(r)->user));
        });
        server->register_callback(this, 202, [this](const void* r) {
            auto deny = static_cast<const GSClientDeny_t*>(r);
            verdicts.push_back("202 " + std::to_string(deny->user) + " " + std::to_string(deny->reason));
        });
        server->register_callback(this, 203, [this](const void* r) {
            verdicts.push_back("203 " + std::to_string(static_cast<const GSClientKick_t*>(r)->user));
        });
    }
    std::vector<uint8_t> ticket(Client& from, uint64_t for_server) {
        std::vector<uint8_t> blob(1024);
        const int length = from.make_ticket(blob.data(), int(blob.size()), for_server, 0x7F000001, 27015);
        EXPECT_GT(length, 0);
        blob.resize(size_t(std::max(length, 0)));
        return blob;
    }
    std::string check(const std::vector<uint8_t>& blob) {
        uint64_t who = 0;
        EXPECT_TRUE(server->authenticate(0x7F000001, blob.data(), uint32_t(blob.size()), who));
        verdicts.clear();
        server->run_callbacks();
        return verdicts.size() == 1 ? verdicts[0] : "verdicts: " + std::to_string(verdicts.size());
    }
};

const std::string kApproved = "201 " + std::to_string(kTicketUser);
std::string steam_denied(int reason) { return "202 " + std::to_string(kTicketUser) + " " + std::to_string(reason); }

TEST(SteamTickets, UserlessGameServerApprovesAFreshTicket) {
    TicketFixture f;
    f.start();
    EXPECT_EQ(f.server->user_id(), 0u);
    EXPECT_EQ(f.check(f.ticket(*f.user, f.server->game_server_id())), kApproved);
}

TEST(SteamTickets, DeniedTickets) {
    struct Case {
        const char* name;
        std::string (*run)(TicketFixture& f);
        int reason;
    };
    const Case cases[] = {
        {"a changed byte",
         [](TicketFixture& f) {
             auto blob = f.ticket(*f.user, f.server->game_server_id());
             blob[30] ^= 1; // in the port
             return f.check(blob);
         },
         5},
        {"another server's",
         [](TicketFixture& f) { return f.check(f.ticket(*f.user, f.server->game_server_id() + 1)); }, 6},
        {"expired",
         [](TicketFixture& f) {
             auto blob = f.ticket(*f.user, f.server->game_server_id());
             f.wall += 60;
             return f.check(blob);
         },
         7},
        {"replayed",
         [](TicketFixture& f) {
             auto blob = f.ticket(*f.user, f.server->game_server_id());
             EXPECT_EQ(f.check(blob), kApproved);
             return f.check(blob);
         },
         8},
        {"its user gone",
         [](TicketFixture& f) {
             auto blob = f.ticket(*f.user, f.server->game_server_id());
             f.user.reset();
             return f.check(blob);
         },
         2},
        {"while the ticket lock is held",
         [](TicketFixture& f) {
             auto held = HeldLock::try_take(f.temp.path + "/tickets.lock", true);
             EXPECT_TRUE(held);
             return f.check(f.ticket(*f.user, f.server->game_server_id()));
         },
         14},
    };
    for (auto& c : cases) {
        TicketFixture f;
        f.start();
        EXPECT_EQ(c.run(f), steam_denied(c.reason)) << c.name;
    }
}

TEST(SteamTickets, NoCheckWithoutAGameServerOrForNonTickets) {
    TicketFixture f;
    f.start();
    auto blob = f.ticket(*f.user, f.server->game_server_id());
    uint64_t who = 0;
    EXPECT_FALSE(f.server->authenticate(0, blob.data(), uint32_t(blob.size() - 1), who));
    auto bad_magic = blob;
    bad_magic[0] ^= 0xFF;
    EXPECT_FALSE(f.server->authenticate(0, bad_magic.data(), uint32_t(bad_magic.size()), who));
    EXPECT_FALSE(f.user->authenticate(0, blob.data(), uint32_t(blob.size()), who));
    f.server->log_off_game_server();
    EXPECT_FALSE(f.server->authenticate(0, blob.data(), uint32_t(blob.size()), who));
    f.server->run_callbacks();
    EXPECT_TRUE(f.verdicts.empty());
}

TEST(SteamTickets, ApprovedUserWhoseProcessEndsIsKicked) {
    TicketFixture f;
    f.start();
    f.user.reset();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const uint64_t server_id = f.server->game_server_id();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string refusal;
        ClientOptions o;
        o.root = f.temp.path;
        o.user = 1;
        auto peer = Client::start(o, refusal);
        uint8_t blob[1024];
        const int length = peer ? peer->make_ticket(blob, sizeof blob, server_id, 0x7F000001, 27015) : 0;
        if (length <= 0 || write(channel[1], blob, size_t(length)) != length)
            _exit(1);
        pause();
        _exit(0);
    }
    close(channel[1]);
    std::vector<uint8_t> blob(1024);
    const ssize_t length = read(channel[0], blob.data(), blob.size());
    close(channel[0]);
    ASSERT_GT(length, 0);
    blob.resize(size_t(length));
    f.wall = time(nullptr); // the child signed with the system's clock
    EXPECT_EQ(f.check(blob), kApproved);
    f.clock += 1000;
    f.server->run_callbacks();
    EXPECT_TRUE(f.verdicts.size() == 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    f.clock += 1000;
    f.server->run_callbacks();
    ASSERT_EQ(f.verdicts.size(), 2u);
    EXPECT_EQ(f.verdicts[1], "203 " + std::to_string(kTicketUser));
}

TEST(SteamTickets, DisconnectedUserGetsNoQueuedVerdictAndIsNotWatched) {
    TicketFixture f;
    f.start();
    const auto blob = f.ticket(*f.user, f.server->game_server_id());
    uint64_t who = 0;
    ASSERT_TRUE(f.server->authenticate(0x7F000001, blob.data(), uint32_t(blob.size()), who));
    EXPECT_EQ(f.server->approved_count(), 1u);
    f.server->disconnect_user(who);
    EXPECT_EQ(f.server->approved_count(), 0u);
    f.server->run_callbacks();
    EXPECT_TRUE(f.verdicts.empty());
    // Its process ending later brings no kick either.
    f.user.reset();
    f.clock += 1000;
    f.server->run_callbacks();
    EXPECT_TRUE(f.verdicts.empty());
}

} // namespace
