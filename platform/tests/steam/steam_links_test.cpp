#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/network/socket.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_message.h"
#include "steam_test_root.h"

namespace {

using namespace platform::steam;
using steam_test::TempSteamRoot;
using steam_test::WarningCatcher;

constexpr uint64_t kUser1 = 0x0110000100000001ull;
constexpr uint64_t kUser2 = 0x0110000100000002ull;
constexpr uint64_t kUser3 = 0x0110000100000003ull;

// Two users' clients on one root, with a clock the test moves, and what
// their callbacks saw.
struct LinkFixture {
    TempSteamRoot temp;
    int64_t clock = 1000000;
    std::unique_ptr<Client> a, b;
    std::vector<P2PSessionRequest_t> a_requests, b_requests;
    std::vector<P2PSessionConnectFail_t> a_failures, b_failures;

    ClientOptions options(uint32_t user) {
        ClientOptions o;
        o.root = temp.path;
        o.user = user;
        o.now_ms = [this] { return clock; };
        return o;
    }
    std::unique_ptr<Client> start(const ClientOptions& o, std::vector<P2PSessionRequest_t>& requests,
                                  std::vector<P2PSessionConnectFail_t>& failures) {
        std::string refusal;
        auto client = Client::start(o, refusal);
        EXPECT_TRUE(client) << refusal;
        if (!client)
            return client;
        client->register_callback(this, P2PSessionRequest_t::k_iCallback,
                                  [&](const void* r) { requests.push_back(*static_cast<const P2PSessionRequest_t*>(r)); });
        client->register_callback(this, P2PSessionConnectFail_t::k_iCallback, [&](const void* r) {
            failures.push_back(*static_cast<const P2PSessionConnectFail_t*>(r));
        });
        return client;
    }
    void start_both(ClientOptions oa, ClientOptions ob) {
        a = start(oa, a_requests, a_failures);
        b = start(ob, b_requests, b_failures);
        ASSERT_TRUE(a && b);
    }
    // Runs both sides until the reader has a message; bounded, not timed.
    bool read(Client& reader, std::string& text, uint64_t& from) {
        for (int i = 0; i < 5000; ++i) {
            a->run_callbacks();
            b->run_callbacks();
            char buffer[1300];
            uint32_t size = 0;
            if (reader.read(buffer, sizeof buffer, size, from)) {
                text.assign(buffer, size);
                return true;
            }
            usleep(200);
        }
        return false;
    }
    void settle(int rounds = 50) {
        for (int i = 0; i < rounds; ++i) {
            a->run_callbacks();
            b->run_callbacks();
            usleep(200);
        }
    }
};

TEST(SteamLinks, FirstSendRaisesRequestAndAcceptReleasesData) {
    for (int send_type = 0; send_type <= 3; ++send_type) {
        SCOPED_TRACE(send_type);
        LinkFixture f;
        f.start_both(f.options(1), f.options(2));
        ASSERT_TRUE(f.a->send(kUser2, "ping", 4, send_type));
        for (int i = 0; i < 5000 && f.b_requests.empty(); ++i) {
            f.b->run_callbacks();
            usleep(200);
        }
        ASSERT_EQ(f.b_requests.size(), 1u);
        EXPECT_EQ(f.b_requests[0].remote, kUser1);
        uint32_t size = 0;
        EXPECT_FALSE(f.b->available(size)); // held until accepted
        P2PSessionState_t state;
        ASSERT_TRUE(f.a->session_state(kUser2, state));
        EXPECT_TRUE(state.connecting);
        EXPECT_FALSE(state.connection_active);

        ASSERT_TRUE(f.b->accept(kUser1));
        std::string text;
        uint64_t from = 0;
        ASSERT_TRUE(f.read(*f.b, text, from));
        EXPECT_EQ(text, "ping");
        EXPECT_EQ(from, kUser1);
        ASSERT_TRUE(f.b->send(kUser1, "pong", 4, send_type));
        ASSERT_TRUE(f.read(*f.a, text, from));
        EXPECT_EQ(text, "pong");
        EXPECT_EQ(from, kUser2);
        f.settle();
        ASSERT_TRUE(f.a->session_state(kUser2, state));
        EXPECT_TRUE(state.connection_active);
        EXPECT_FALSE(state.connecting);
        EXPECT_EQ(state.using_relay, 0);
        EXPECT_EQ(state.remote_ip, 0x7F000001u);
        EXPECT_EQ(state.remote_port, f.b->port());
        EXPECT_EQ(state.packets_queued_for_send, 0);
        EXPECT_TRUE(f.a_failures.empty());
        EXPECT_TRUE(f.b_requests.size() == 1 && f.a_requests.empty());
    }
}

TEST(SteamLinks, ReliableTypesArriveWholeAndInOrderWithDrops) {
    for (int send_type : {2, 3}) {
        SCOPED_TRACE(send_type);
        LinkFixture f;
        uint32_t seed = 12345;
        auto drop = [&seed](const uint8_t*, size_t) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % 100 < 30;
        };
        auto oa = f.options(1), ob = f.options(2);
        oa.now_ms = ob.now_ms = nullptr; // resends need time to pass
        oa.resend_ms = ob.resend_ms = 2;
        oa.drop_outgoing = ob.drop_outgoing = drop;
        f.start_both(oa, ob);
        const int count = 200;
        std::vector<std::string> sent;
        for (int i = 0; i < count; ++i) {
            std::string text = "message " + std::to_string(i) + std::string(size_t(i * 5 % 1100), char('a' + i % 26));
            ASSERT_TRUE(f.a->send(kUser2, text.data(), uint32_t(text.size()), send_type));
            sent.push_back(text);
        }
        for (int i = 0; i < 5000 && f.b_requests.empty(); ++i) {
            f.settle(1);
        }
        ASSERT_TRUE(f.b->accept(kUser1));
        std::vector<std::string> got;
        std::string text;
        uint64_t from = 0;
        while (got.size() < sent.size() && f.read(*f.b, text, from))
            got.push_back(text);
        EXPECT_EQ(got, sent);
        EXPECT_TRUE(f.a_failures.empty());
    }
}

TEST(SteamLinks, AbsentPeerFailsWithThreeUntilARetry) {
    LinkFixture f;
    f.a = f.start(f.options(1), f.a_requests, f.a_failures);
    ASSERT_TRUE(f.a);
    EXPECT_FALSE(f.a->send(kUser2, "x", 1, 2));
    f.a->run_callbacks();
    ASSERT_EQ(f.a_failures.size(), 1u);
    EXPECT_EQ(f.a_failures[0].remote, kUser2);
    EXPECT_EQ(f.a_failures[0].error, 3);
    // The peer appears, but sends stay refused until a second has passed.
    f.b = f.start(f.options(2), f.b_requests, f.b_failures);
    f.clock += 999;
    EXPECT_FALSE(f.a->send(kUser2, "x", 1, 2));
    f.clock += 1;
    EXPECT_TRUE(f.a->send(kUser2, "y", 1, 2));
    f.a->run_callbacks();
    EXPECT_EQ(f.a_failures.size(), 1u);
}

TEST(SteamLinks, NoAcceptInTenSecondsFailsWithFour) {
    LinkFixture f;
    f.start_both(f.options(1), f.options(2));
    ASSERT_TRUE(f.a->send(kUser2, "x", 1, 0));
    f.settle();
    EXPECT_EQ(f.b_requests.size(), 1u);
    f.clock += 9999;
    f.settle(2);
    EXPECT_TRUE(f.a_failures.empty());
    f.clock += 1;
    f.settle(2);
    ASSERT_EQ(f.a_failures.size(), 1u);
    EXPECT_EQ(f.a_failures[0].error, 4);
    EXPECT_FALSE(f.a->send(kUser2, "x", 1, 0));
}

TEST(SteamLinks, PeerKilledIsDeadAndSendsFailWithThree) {
    LinkFixture f;
    f.a = f.start(f.options(1), f.a_requests, f.a_failures);
    ASSERT_TRUE(f.a);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string refusal;
        ClientOptions o;
        o.root = f.temp.path;
        o.user = 3;
        auto peer = Client::start(o, refusal);
        char byte = peer ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1 || !peer)
            _exit(1);
        for (;;) {
            peer->accept(kUser1);
            peer->run_callbacks();
            usleep(1000);
        }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, 1);
    EXPECT_TRUE(f.a->send(kUser3, "x", 1, 2));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    f.clock += 250;
    f.a->run_callbacks();
    ASSERT_EQ(f.a_failures.size(), 1u);
    EXPECT_EQ(f.a_failures[0].remote, kUser3);
    EXPECT_EQ(f.a_failures[0].error, 3);
    EXPECT_FALSE(f.a->send(kUser3, "x", 1, 2));
    EXPECT_FALSE(f.a->root().find_live(kUser3));
}

TEST(SteamLinks, LinkKeepsItsFirstIdAndNewOnesTakeTheGameServers) {
    LinkFixture f;
    f.start_both(f.options(1), f.options(2));
    auto c = f.start(f.options(3), f.a_requests, f.a_failures);
    ASSERT_TRUE(c);
    ASSERT_TRUE(f.b->send(kUser1, "before", 6, 2)); // b's link to a, from its user id
    ASSERT_TRUE(f.b->log_on_game_server());
    const uint64_t server = f.b->game_server_id();
    EXPECT_EQ(server, 0x0130000100000001ull);
    ASSERT_TRUE(f.b->send(kUser1, "after", 5, 2));
    ASSERT_TRUE(f.b->send(kUser3, "new", 3, 2));
    std::string text;
    uint64_t from = 0;
    for (int i = 0; i < 5000 && !f.a->accept(kUser2); ++i)
        f.settle(1);
    for (int i = 0; i < 5000 && !c->accept(server); ++i) {
        f.settle(1);
        c->run_callbacks();
    }
    ASSERT_TRUE(f.read(*f.a, text, from));
    EXPECT_EQ(text, "before");
    EXPECT_EQ(from, kUser2);
    ASSERT_TRUE(f.read(*f.a, text, from));
    EXPECT_EQ(text, "after");
    EXPECT_EQ(from, kUser2);
    ASSERT_TRUE(f.read(*c, text, from));
    EXPECT_EQ(text, "new");
    EXPECT_EQ(from, server);
}

TEST(SteamLinks, ForgedAndMalformedDatagramsAreDroppedWithALine) {
    LinkFixture f;
    f.start_both(f.options(1), f.options(2));
    WarningCatcher warnings;
    auto raw = platform::socket_open(platform::SocketKind::udp);
    ASSERT_NE(raw, platform::kInvalidSocket);
    ASSERT_TRUE(platform::socket_bind(raw, 0x7F000001, 0));
    const auto good = encode_message({MessageType::connect, 0, kUser1, kUser2, 0}, "x", 1);
    auto bad_magic = good;
    bad_magic[0] = 'X';
    auto oversize = encode_message({MessageType::connect, 0, kUser1, kUser2, 0}, nullptr, 0);
    oversize.resize(kMessageHeaderSize + kMaxMessageSize + 1, 0);
    const struct {
        const char* name;
        std::vector<uint8_t> datagram;
        const char* line;
    } cases[] = {
        {"forged: a live id from another port", good, "is not at port"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 10), "malformed datagram of 10 bytes"},
        {"oversize", oversize, "malformed datagram of 1228 bytes"},
        {"bad magic", bad_magic, "malformed datagram of 28 bytes"},
        {"to another id", encode_message({MessageType::connect, 0, kUser1, kUser3, 0}, "x", 1), "to another id"},
    };
    for (auto& c : cases) {
        warnings.lines.clear();
        f.clock += 1000; // a kind of line repeats once a second at most
        ASSERT_EQ(platform::socket_send_to(raw, c.datagram.data(), int(c.datagram.size()), 0x7F000001, f.b->port()),
                  int(c.datagram.size()));
        for (int i = 0; i < 2000 && warnings.lines.empty(); ++i) {
            f.b->run_callbacks();
            usleep(200);
        }
        EXPECT_TRUE(warnings.has(c.line)) << c.name;
    }
    platform::socket_close(raw);
    uint32_t size = 0;
    EXPECT_TRUE(f.b_requests.empty());
    EXPECT_FALSE(f.b->accept(kUser1));
    EXPECT_FALSE(f.b->available(size));
}

} // namespace
