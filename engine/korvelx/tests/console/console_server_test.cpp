#include "console_test_client.h"

#include "korvelx/script/network/local_host.h"
#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using kvl::test::ConsoleTestClient;
using kvl::test::command_frame;
using kvl::test::frame;

kvl::ConsoleServerOptions any_port() {
    kvl::ConsoleServerOptions options;
    options.port = 0;
    return options;
}

struct CallRecorder {
    std::vector<std::pair<std::string, std::string>> calls;

    bool record(const std::string& name, const std::string& arguments) {
        calls.emplace_back(name, arguments);
        return true;
    }
    bool fail(const std::string&, const std::string&) {
        calls.emplace_back("fail", "");
        throw std::runtime_error("command failed");
    }
    bool log_from_worker(const std::string&, const std::string&) {
        std::thread worker([] { kvl::log_inf << "from worker\n"; });
        worker.join();
        kvl::log_inf << "from command\n";
        return true;
    }
};

class ConsoleServerTest : public ::testing::Test {
protected:
    ConsoleServerTest() : server(0, false, any_port()) {
        server.add_command("record", "records its call", &recorder, &CallRecorder::record);
    }

    std::unique_ptr<ConsoleTestClient> connect() {
        auto client = std::make_unique<ConsoleTestClient>(server.port());
        const std::size_t before = server.client_count();
        for (int i = 0; i < 100 && server.client_count() == before; ++i)
            server.update();
        EXPECT_EQ(server.client_count(), before + 1);
        return client;
    }

    // Runs updates until the condition holds.
    bool pump(ConsoleTestClient& client, const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            server.update();
            client.poll(10);
            if (done())
                return true;
        }
        return false;
    }

    kvl::ThreadManager threads{"kvlMain"};
    CallRecorder recorder;
    kvl::ConsoleServer server;
};

TEST_F(ConsoleServerTest, ListensOnLoopbackAtTheGivenPort) {
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(kvl::ConsoleServer::instance(), &server);
    // Other interfaces of this machine find no server.
    for (const kvl::InterfaceAddress& row : kvl::get_local_addresses()) {
        kvl::Socket probe(0);
        EXPECT_FALSE(probe.connect(kvl::SocketAddress(kvl::IpAddress(row.address), server.port())))
            << kvl::IpAddress(row.address).to_string();
    }
}

TEST_F(ConsoleServerTest, LogLinesReachTheClientWithTheirChannel) {
    auto client = connect();
    kvl::log_wrn << "[Test] careful" << std::endl;
    kvl::log_inf << "[Test] note\n";
    ASSERT_TRUE(pump(*client, [&] { return client->chunks().size() >= 2; }));
    ASSERT_EQ(client->chunks().size(), 2u);
    EXPECT_EQ(client->chunks()[0].kind, 0u);
    EXPECT_EQ(client->chunks()[0].channel, "WRN");
    EXPECT_EQ(client->chunks()[0].line, "[Test] careful\n");
    EXPECT_EQ(client->chunks()[1].channel, "INF");
    EXPECT_EQ(client->chunks()[1].line, "[Test] note\n");
    kvl::ConsoleServer::output_error("crash report\nin one block");
    ASSERT_TRUE(pump(*client, [&] { return client->has("ERR", "crash report\nin one block"); }));
}

TEST_F(ConsoleServerTest, CommandSplitOverSeveralWritesRunsAfterTheLastByte) {
    auto client = connect();
    const std::vector<uint8_t> bytes = command_frame("record a b");
    const std::size_t cuts[] = {3, 9, bytes.size() - 1, bytes.size()};
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        EXPECT_TRUE(recorder.calls.empty());
        ASSERT_TRUE(client->send(std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + cut)));
        from = cut;
        for (int i = 0; i < 20 && recorder.calls.empty(); ++i)
            server.update();
    }
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].first, "record");
    EXPECT_EQ(recorder.calls[0].second, "a b");
    ASSERT_TRUE(pump(*client, [&] { return client->has("^ECH", "> record a b\n"); }));
}

TEST_F(ConsoleServerTest, UnknownCommandIsReportedAsAReply) {
    auto client = connect();
    ASSERT_TRUE(client->send_command("x"));
    ASSERT_TRUE(pump(*client, [&] { return client->has("^INF", "No command named x registered\n"); }));
    EXPECT_TRUE(client->has("^ECH", "> x\n"));
    // Outside a command the same channel carries no mark.
    kvl::log_inf << "plain\n";
    ASSERT_TRUE(pump(*client, [&] { return client->has("INF", "plain\n"); }));
}

TEST_F(ConsoleServerTest, TwoChunksInOneWriteRunInOrderInOneUpdate) {
    auto client = connect();
    std::vector<uint8_t> bytes = command_frame("record first");
    const std::vector<uint8_t> second = command_frame("record second");
    bytes.insert(bytes.end(), second.begin(), second.end());
    ASSERT_TRUE(client->send(bytes));
    for (int i = 0; i < 100 && recorder.calls.empty(); ++i)
        server.update();
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].second, "first");
    EXPECT_EQ(recorder.calls[1].second, "second");
}

TEST_F(ConsoleServerTest, EmptyCommandKeepAliveAndUnknownKindsAreHarmless) {
    auto client = connect();
    kvl::LogCapture capture;
    std::vector<uint8_t> bytes = command_frame("");
    for (const auto& part : {frame(2, {}), frame(7, {1, 2, 3, 4, 5}), frame(3, {9}), command_frame("record after")})
        bytes.insert(bytes.end(), part.begin(), part.end());
    ASSERT_TRUE(client->send(bytes));
    for (int i = 0; i < 100 && recorder.calls.empty(); ++i)
        server.update();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].second, "after");
    int unknown = 0;
    for (const auto& line : capture.lines())
        unknown += line.channel == "INF" && line.text == "[ConsoleServer] Received unknown chunk type\n";
    EXPECT_EQ(unknown, 2);
    EXPECT_EQ(server.client_count(), 1u);
}

TEST_F(ConsoleServerTest, HelpOnlyEchoes) {
    auto client = connect();
    ASSERT_TRUE(client->send_command("help record"));
    ASSERT_TRUE(pump(*client, [&] { return client->has("^ECH", "> help record\n"); }));
    server.update();
    client->poll(10);
    EXPECT_EQ(client->chunks().size(), 1u);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ConsoleServerTest, ToggledOutputIsHeldBackThenDelivered) {
    auto client = connect();
    ASSERT_TRUE(client->send_command("toggle_console_output"));
    for (int i = 0; i < 100 && server.output_enabled(); ++i)
        server.update();
    ASSERT_FALSE(server.output_enabled());
    ASSERT_TRUE(pump(*client, [&] { return client->has("^ECH", "> toggle_console_output\n"); }));
    const std::size_t before = client->chunks().size();
    kvl::log_inf << "held back\n";
    server.update();
    client->poll(0);
    EXPECT_EQ(client->chunks().size(), before);

    ASSERT_TRUE(client->send_command("toggle_console_output on"));
    ASSERT_TRUE(pump(*client, [&] { return client->has("INF", "held back\n"); }));
    EXPECT_TRUE(server.output_enabled());
    EXPECT_TRUE(client->has("^ECH", "> toggle_console_output on\n"));
}

TEST_F(ConsoleServerTest, LineFromAnotherThreadDuringACommandIsNotAReply) {
    server.add_command("threads", "logs from two threads", &recorder, &CallRecorder::log_from_worker);
    auto client = connect();
    ASSERT_TRUE(client->send_command("threads"));
    ASSERT_TRUE(pump(*client, [&] { return client->has("^INF", "from command\n"); }));
    EXPECT_TRUE(client->has("INF", "from worker\n"));
}

TEST_F(ConsoleServerTest, FailingCommandIsNotRunAgain) {
    server.add_command("fail", "throws", &recorder, &CallRecorder::fail);
    server.command_queue().push("fail");
    server.command_queue().push("record later");
    EXPECT_THROW(server.update(), std::runtime_error);
    ASSERT_EQ(recorder.calls.size(), 1u);
    server.update();
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].second, "later");
    server.update();
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(ConsoleServerTest, RemovedCommandIsUnknown) {
    kvl::LogCapture capture;
    server.remove_command("record");
    server.execute_command("record now");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(capture.contains("INF", "No command named record registered"));
}

struct BadFrame {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> header(uint32_t kind, uint32_t length) {
    std::vector<uint8_t> out;
    kvl::test::put_u32(out, kind);
    kvl::test::put_u32(out, length);
    return out;
}

TEST_F(ConsoleServerTest, MalformedOrOversizedChunkDropsOnlyThatClient) {
    std::vector<BadFrame> cases;
    {
        std::vector<uint8_t> b = header(1, 10); // count 3 in a 10-byte payload
        kvl::test::put_u32(b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 'd', 'e', 'f'});
        cases.push_back({"length disagrees with the count", b});
    }
    {
        std::vector<uint8_t> b = header(1, 4); // count past the payload
        kvl::test::put_u32(b, 5000);
        cases.push_back({"count past the payload", b});
    }
    cases.push_back({"command shorter than its count", frame(1, {0, 0})});
    cases.push_back({"oversized chunk", header(1, (1u << 20) + 1)});
    cases.push_back({"oversized unknown chunk", header(9, 0xFFFFFFFFu)});
    cases.push_back({"keep-alive with a payload", frame(2, {1})});

    auto good = connect();
    for (const BadFrame& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = connect();
        ASSERT_TRUE(bad->send(c.bytes));
        ASSERT_TRUE(pump(*bad, [&] { return bad->closed(); }));
        EXPECT_EQ(server.client_count(), 1u);

        recorder.calls.clear();
        ASSERT_TRUE(good->send_command(std::string("record ") + c.what));
        ASSERT_TRUE(pump(*good, [&] { return !recorder.calls.empty(); }));
        EXPECT_EQ(recorder.calls[0].second, c.what);
    }
    EXPECT_TRUE(recorder.calls.size() == 1u);
}

TEST_F(ConsoleServerTest, LargestAllowedCommandIsAccepted) {
    auto client = connect();
    const std::string line = "record " + std::string((1u << 20) - 4 - 7, 'z');
    ASSERT_TRUE(client->send_command(line));
    ASSERT_TRUE(pump(*client, [&] { return !recorder.calls.empty(); }));
    EXPECT_EQ(recorder.calls[0].second.size(), line.size() - 7);
    EXPECT_EQ(server.client_count(), 1u);
}

TEST_F(ConsoleServerTest, PartialSendsKeepTheRestInOrder) {
    auto client = connect();
    // Far more than the socket buffers hold while the client does not read.
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        kvl::log_nul << "line " << i << " " << std::string(200, '.') << "\n";
    ASSERT_TRUE(pump(*client, [&] { return client->chunks().size() >= static_cast<std::size_t>(count); }));
    ASSERT_EQ(client->chunks().size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(client->chunks()[i].line, "line " + std::to_string(i) + " " + std::string(200, '.') + "\n");
}

TEST_F(ConsoleServerTest, ClientThatNeverReadsIsDroppedPastTheSendCap) {
    auto reader = connect();
    auto stuck = connect();
    const std::string text(64 * 1024, 'x');
    for (int i = 0; i < 600; ++i) {
        kvl::ConsoleServer::output_error(text);
        reader->poll(0);
    }
    ASSERT_TRUE(pump(*reader, [&] { return server.client_count() == 1; }));
    ASSERT_TRUE(pump(*stuck, [&] { return stuck->closed(); }));
    reader->poll(0);
    kvl::log_inf << "still here\n";
    ASSERT_TRUE(pump(*reader, [&] { return reader->has("INF", "still here\n"); }));
}

TEST(ConsoleServer, WaitsForGoFromAClient) {
    std::unique_ptr<kvl::ConsoleServer> server;
    std::thread starter([&] { server = std::make_unique<kvl::ConsoleServer>(0.f, true, any_port()); });
    kvl::ConsoleServer* instance = nullptr;
    int32_t port = 0;
    for (int i = 0; i < 1000 && port == 0; ++i) {
        instance = kvl::ConsoleServer::instance();
        if (instance)
            port = instance->port();
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(port, 0);
    ConsoleTestClient client(port);
    ASSERT_TRUE(client.send_command("go"));
    starter.join();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->client_count(), 1u);
    kvl::LogCapture capture;
    server->execute_command("go");
    EXPECT_TRUE(capture.contains("INF", "No command named go registered"));
}

TEST(ConsoleServer, BeforeTheThreadManagerEveryLineIsAReply) {
    ASSERT_EQ(kvl::ThreadManager::instance(), nullptr);
    kvl::ConsoleServer server(0, false, any_port());
    ConsoleTestClient client(server.port());
    for (int i = 0; i < 100 && server.client_count() == 0; ++i)
        server.update();
    kvl::log_wrn << "start-up line\n";
    for (int i = 0; i < 100 && !client.has("^WRN", "start-up line\n"); ++i) {
        server.update();
        client.poll(10);
    }
    EXPECT_TRUE(client.has("^WRN", "start-up line\n"));
    kvl::LogCapture capture;
    server.execute_command("x");
    EXPECT_TRUE(capture.contains("ECH", "> x"));
}

TEST(ConsoleServer, WaitTimeEndsWithAReport) {
    kvl::LogCapture capture;
    kvl::ConsoleServerOptions options = any_port();
    double now = 0;
    options.clock = [&] { return now += 0.25; };
    kvl::ConsoleServer server(0.5f, false, options);
    EXPECT_TRUE(capture.contains(
        "INF", "Waited 0.5 of 0.5 seconds for a console connection. Use -wait WAIT to control wait time.\n"));
}

TEST(ConsoleServer, BusyPortLeavesAServerWithoutClients) {
    kvl::Socket holder(0);
    ASSERT_TRUE(holder.bind(kvl::SocketAddress(kvl::IpAddress(0x7F000001u), 0)));
    ASSERT_TRUE(holder.listen(1));
    kvl::SocketAddress taken;
    ASSERT_TRUE(holder.local_address(taken));

    kvl::LogCapture capture;
    kvl::ConsoleServerOptions options;
    options.port = taken.port;
    kvl::ConsoleServer server(0, false, options);
    EXPECT_TRUE(capture.contains("WRN", "[ConsoleServer] Failure binding server socket, server will be unavailable"));
    EXPECT_EQ(server.port(), 0);
    server.update();
    kvl::log_inf << "nobody listens\n";
    EXPECT_EQ(server.client_count(), 0u);
}

TEST(ConsoleServer, ListeningOnAllInterfacesIsExplicit) {
    const auto interfaces = kvl::get_local_addresses();
    if (interfaces.empty())
        GTEST_SKIP() << "no interface besides loopback";
    kvl::ConsoleServerOptions options = any_port();
    options.all_interfaces = true;
    kvl::ConsoleServer server(0, false, options);
    kvl::Socket probe(0);
    EXPECT_TRUE(probe.connect(kvl::SocketAddress(kvl::IpAddress(interfaces[0].address), server.port())));
}

TEST(ConsoleServer, GoneServerTakesNoLines) {
    {
        kvl::ConsoleServer server(0, false, any_port());
    }
    EXPECT_EQ(kvl::ConsoleServer::instance(), nullptr);
    kvl::log_inf << "after the server\n";
    kvl::ConsoleServer::output_error("nobody");
}

} // namespace
