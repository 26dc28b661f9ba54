#include "korvelx/script/network/network_api.h"
#include "korvelx/script/network/socket.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const kvl::IpAddress kLoopback(0x7F000001u);

// A listener on 127.0.0.1 at a port the system chooses.
struct Listener {
    kvl::Socket socket{0};
    kvl::SocketAddress address;

    Listener() {
        EXPECT_TRUE(socket.set_blocking(false));
        EXPECT_TRUE(socket.bind(kvl::SocketAddress(kLoopback, 0)));
        EXPECT_TRUE(socket.listen(70));
        EXPECT_TRUE(socket.local_address(address));
    }

    // Waits for one connection.
    std::unique_ptr<kvl::Socket> accept_one() {
        std::vector<kvl::Socket*> read{&socket}, write, error;
        EXPECT_TRUE(kvl::select_sockets(read, write, error, true, 10, 0));
        kvl::SocketAddress peer;
        std::unique_ptr<kvl::Socket> accepted(socket.accept(peer));
        EXPECT_TRUE(accepted);
        EXPECT_EQ(peer.address, kLoopback);
        return accepted;
    }
};

TEST(Socket, UnsupportedTypeThrows) {
    try {
        kvl::Socket s(2);
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("Unsupported socket type 2"), std::string::npos);
    }
}

TEST(Socket, AcceptOnAnEmptyQueueWouldBlock) {
    Listener listener;
    kvl::SocketAddress peer;
    EXPECT_EQ(listener.socket.accept(peer), nullptr);
    EXPECT_TRUE(kvl::Socket::would_block());
}

TEST(Socket, ConnectSendAndReceiveOverLoopback) {
    kvl::NetworkApi api;
    Listener listener;
    kvl::Socket client(0);
    ASSERT_TRUE(client.connect(listener.address));
    std::unique_ptr<kvl::Socket> server = listener.accept_one();
    ASSERT_TRUE(server);

    EXPECT_EQ(client.write_bytes("hello", 5), 5);
    char buffer[16] = {};
    EXPECT_EQ(server->read_bytes(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    client.close();
    EXPECT_EQ(server->read_bytes(buffer, sizeof(buffer)), 0);
    // Writing to a peer that has gone reports an error and must not raise SIGPIPE.
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i)
        result = server->write_bytes("x", 1);
    EXPECT_EQ(result, -1);
}

TEST(Socket, LastOfThreeCopiesClosesTheHandle) {
    Listener listener;
    kvl::Socket client(0);
    ASSERT_TRUE(client.connect(listener.address));
    std::unique_ptr<kvl::Socket> server = listener.accept_one();
    ASSERT_TRUE(server);
    ASSERT_TRUE(client.set_blocking(false));

    kvl::Socket copy1(*server);
    kvl::Socket copy2 = copy1;
    EXPECT_EQ(server->share_count(), 3);

    char byte;
    server->close();
    copy1.close();
    EXPECT_EQ(copy1.share_count(), 0);
    EXPECT_EQ(copy2.share_count(), 1);
    // The peer still sees an open connection.
    EXPECT_EQ(client.read_bytes(&byte, 1), -1);
    EXPECT_TRUE(kvl::Socket::would_block());

    copy2.close();
    std::vector<kvl::Socket*> read{&client}, write, error;
    ASSERT_TRUE(kvl::select_sockets(read, write, error, true, 10, 0));
    EXPECT_EQ(client.read_bytes(&byte, 1), 0);
}

TEST(Socket, SelectOverSixtyFourSocketsKeepsTheReadyOnesInOrder) {
    Listener listener;
    std::vector<std::unique_ptr<kvl::Socket>> clients, servers;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<kvl::Socket>(0));
        ASSERT_TRUE(clients.back()->connect(listener.address));
        servers.push_back(listener.accept_one());
        ASSERT_TRUE(servers.back());
    }
    std::vector<kvl::Socket*> expected;
    for (int i : {3, 17, 40, 63}) {
        ASSERT_EQ(servers[i]->write_bytes("!", 1), 1);
        expected.push_back(clients[i].get());
    }
    // Wait until every written byte has arrived; select may see them one by one.
    std::vector<kvl::Socket*> read;
    for (int attempt = 0; attempt < 100 && read.size() != expected.size(); ++attempt) {
        read.clear();
        for (auto& c : clients)
            read.push_back(c.get());
        std::vector<kvl::Socket*> write, error;
        ASSERT_TRUE(kvl::select_sockets(read, write, error, true, 1, 0));
        ASSERT_EQ(read.size() <= expected.size(), true);
    }
    EXPECT_EQ(read, expected);

    // Every connected socket is writable.
    std::vector<kvl::Socket*> none, write, error;
    for (auto& c : clients)
        write.push_back(c.get());
    ASSERT_TRUE(kvl::select_sockets(none, write, error, true, 0, 1));
    EXPECT_EQ(write.size(), 64u);

    std::vector<kvl::Socket*> too_many = write;
    too_many.push_back(&listener.socket);
    try {
        kvl::select_sockets(too_many, none, error, true, 0, 1);
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot run select on 65 sockets."), std::string::npos);
    }
    EXPECT_EQ(too_many.size(), 65u);
}

TEST(Socket, SelectWithNoSocketsFailsInsteadOfWaiting) {
    std::vector<kvl::Socket*> read, write, error;
    EXPECT_FALSE(kvl::select_sockets(read, write, error, false, 0, 0));
}

TEST(Socket, NonBlockingSendToASlowReaderIsPartial) {
    Listener listener;
    kvl::Socket client(0);
    ASSERT_TRUE(client.connect(listener.address));
    std::unique_ptr<kvl::Socket> server = listener.accept_one();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->set_blocking(false));

    // More than the kernel buffers hold: the sends stop short, then would block.
    const std::vector<char> block(1 << 20, 'a');
    long total = 0;
    int sent = 0;
    int calls = 0;
    do {
        sent = server->write_bytes(block.data(), static_cast<int32_t>(block.size()));
        if (sent > 0)
            total += sent;
        ++calls;
    } while (sent > 0 && calls < 64);
    EXPECT_EQ(sent, -1);
    EXPECT_TRUE(kvl::Socket::would_block());
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 64L << 20);
}

TEST(NetworkApi, CountsUsers) {
    const int32_t before = kvl::NetworkApi::user_count();
    {
        kvl::NetworkApi a;
        kvl::NetworkApi b;
        EXPECT_EQ(kvl::NetworkApi::user_count(), before + 2);
    }
    EXPECT_EQ(kvl::NetworkApi::user_count(), before);
}

} // namespace
