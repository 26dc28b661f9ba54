#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/utility/log.h"

#include "remote_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace kvl::remote_test;

// Builds the connection on a thread of its own (the constructor blocks).
struct ConnectionMaker {
    int32_t port = free_port_triple();
    std::atomic<bool> done{false};
    std::unique_ptr<kvl::LuaRemoteConnection> connection;
    std::thread thread;

    ConnectionMaker() {
        thread = std::thread([this] {
            kvl::LuaRemoteConnectionSettings settings;
            settings.request_port = port;
            connection = std::make_unique<kvl::LuaRemoteConnection>(settings);
            done = true;
        });
    }
    ~ConnectionMaker() {
        if (thread.joinable())
            thread.join();
    }
};

TEST(LuaRemoteConnection, ConnectsInOrderAndSendsTheProtocolVersion) {
    kvl::LogCapture log;
    ConnectionMaker maker;
    kvl::Socket request = connect_client(maker.port);
    std::string pending, text;
    ASSERT_TRUE(read_message(request, pending, text));
    EXPECT_EQ(text, "1.5");
    // A request-only client gets nothing more while the set-up waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(maker.done);
    EXPECT_TRUE(pending.empty());

    kvl::Socket event = connect_client(maker.port + 1);
    kvl::Socket suspend = connect_client(maker.port + 2);
    maker.thread.join();
    ASSERT_TRUE(maker.connection);
    EXPECT_TRUE(maker.connection->is_complete());
    EXPECT_TRUE(log.contains("INF", "[RemoteDebugger] Connection ready."));
    EXPECT_TRUE(log.contains("INF", "[RemoteDebugger] New connection: 127.0.0.1:"));

    maker.connection->event().send("started", true);
    ASSERT_TRUE(read_message(event, pending, text));
    EXPECT_EQ(text, "started");

    suspend.close();
    std::string received;
    EXPECT_FALSE(maker.connection->suspend().receive(received, true));
    EXPECT_FALSE(maker.connection->is_complete());
    maker.connection.reset();
    EXPECT_TRUE(log.contains("INF", "[RemoteDebugger] Closing connection"));
}

TEST(LuaRemoteConnection, AClientThatDropsDuringSetUpIsLetGoAndANewOneAccepted) {
    kvl::LogCapture log;
    ConnectionMaker maker;
    {
        kvl::Socket request = connect_client(maker.port);
        std::string pending, text;
        ASSERT_TRUE(read_message(request, pending, text));
        EXPECT_EQ(text, "1.5");
    }
    // The first client is gone before connecting its event port.
    for (int i = 0; i < 100 && !log.contains("ERR", "Connection interrupted"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log.contains("ERR", "[LuaRemoteConnection] Connection interrupted"));
    EXPECT_FALSE(maker.done);

    kvl::Socket request = connect_client(maker.port);
    std::string pending, text;
    ASSERT_TRUE(read_message(request, pending, text));
    EXPECT_EQ(text, "1.5");
    kvl::Socket event = connect_client(maker.port + 1);
    kvl::Socket suspend = connect_client(maker.port + 2);
    maker.thread.join();
    EXPECT_TRUE(maker.connection->is_complete());
}

TEST(LuaRemoteConnection, ListensOnLoopbackOnlyByDefault) {
    ConnectionMaker maker;
    kvl::Socket request = connect_client(maker.port);
    kvl::Socket event = connect_client(maker.port + 1);
    kvl::Socket suspend = connect_client(maker.port + 2);
    maker.thread.join();
    // Another loopback address may take the port only while the listener
    // is not bound to every interface.
    kvl::Socket probe(0);
    EXPECT_TRUE(probe.bind(kvl::SocketAddress(kvl::IpAddress(0x7F000002u), maker.port)));
}

} // namespace
