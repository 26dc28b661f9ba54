#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/utility/log.h"
#include "platform/process/close_request.h"

#include "remote_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kvl::remote_test;

// Builds the connection on a thread of its own (the constructor blocks).
struct ConnectionMaker {
    int32_t port = free_port_triple();
    std::atomic<bool> done{false};
    std::unique_ptr<kvl::LuaRemoteConnection> connection;
    std::thread thread;

    explicit ConnectionMaker(int32_t handshake_limit_ms = 30000) {
        thread = std::thread([this, handshake_limit_ms] {
            kvl::LuaRemoteConnectionSettings settings;
            settings.request_port = port;
            settings.handshake_limit_ms = handshake_limit_ms;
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

// Raises a close request for the length of a test.
struct CloseRequest {
    CloseRequest() { platform::request_close(); }
    ~CloseRequest() { platform::clear_close_request(); }
};

// Waits, up to a generous bound, for the maker's thread; false when it is
// still waiting.
bool finished(const ConnectionMaker& maker) {
    for (int i = 0; i < 1000 && !maker.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return maker.done;
}

TEST(LuaRemoteConnection, ACloseRequestEndsTheWaitForAnyPort) {
    for (int connected = 0; connected < 3; ++connected) {
        SCOPED_TRACE(connected);
        kvl::LogCapture log;
        ConnectionMaker maker;
        std::vector<kvl::Socket> clients;
        for (int i = 0; i < connected; ++i)
            clients.push_back(connect_client(maker.port + i));
        if (connected > 0) {
            // The connection has taken the request port once it sends the version.
            std::string pending, text;
            ASSERT_TRUE(read_message(clients[0], pending, text));
        }
        {
            CloseRequest close;
            if (!finished(maker)) {
                ADD_FAILURE() << "the wait did not end";
                for (int i = connected; i < 3; ++i)
                    clients.push_back(connect_client(maker.port + i));
            }
            maker.thread.join();
        }
        ASSERT_TRUE(maker.connection);
        EXPECT_FALSE(maker.connection->is_complete());
        EXPECT_TRUE(log.contains("WRN", "[RemoteDebugger] Closing while waiting for the debugger"));
        EXPECT_FALSE(log.contains("INF", "[RemoteDebugger] Connection ready."));
    }
}

TEST(LuaRemoteConnection, TheHandshakeReadEndsOnAMessageTheLimitOrACloseRequest) {
    enum Ending { MESSAGE, SILENCE, CLOSE };
    for (const Ending ending : {MESSAGE, SILENCE, CLOSE}) {
        SCOPED_TRACE(ending);
        kvl::LogCapture log;
        // MESSAGE and CLOSE must not meet the limit.
        ConnectionMaker maker(ending == SILENCE ? 50 : 600000);
        kvl::Socket request = connect_client(maker.port);
        kvl::Socket event = connect_client(maker.port + 1);
        kvl::Socket suspend = connect_client(maker.port + 2);
        maker.thread.join();
        ASSERT_TRUE(maker.connection && maker.connection->is_complete());
        if (ending == MESSAGE) {
            const char framed[] = "resume\r\n";
            ASSERT_EQ(request.write_bytes(framed, sizeof framed - 1), static_cast<int32_t>(sizeof framed - 1));
        }
        std::string text;
        bool received = false;
        {
            std::unique_ptr<CloseRequest> close(ending == CLOSE ? new CloseRequest : nullptr);
            received = maker.connection->receive_handshake(text);
        }
        EXPECT_EQ(received, ending == MESSAGE);
        EXPECT_EQ(maker.connection->is_complete(), ending == MESSAGE);
        if (ending == MESSAGE) {
            EXPECT_EQ(text, "resume");
        }
        EXPECT_EQ(log.contains("WRN", "[RemoteDebugger] No message from the debugger within 50 ms: going on without it"),
                  ending == SILENCE);
    }
}

} // namespace
