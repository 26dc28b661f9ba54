// Script requests through "Http" against the test's own servers on
// 127.0.0.1: whole answers over many frames, refusals, time-outs, bad
// addresses, callbacks gone with their program, and pending requests closed
// when the object goes.
#include "../../application/application_fixture.h"
#include "http_test_server.h"

#include "network/http/http.h"


#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using kvl_test::HttpTestServer;

class HttpRequestTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        ASSERT_FALSE(HasFatalFailure());
        keep_answers();
    }
    void keep_answers() {
        run("answers = {} function keep(ok, text) answers[#answers + 1] = {ok = ok, text = text} end");
    }
    int answers() { return std::stoi(run("return #answers")); }
    // Frames (Http updates) until there are count answers; -1 after 10 seconds.
    int frames_until_answers(int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int frames = 0;
        while (answers() < count) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            Http::instance()->update();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return frames;
    }
};

TEST_F(HttpRequestTest, ABigAnswerArrivesWholeOnceOverAFrameForEachKilobyte) {
    std::string body;
    for (int i = 0; i < 20480; ++i)
        body += static_cast<char>('a' + i % 26);
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
    HttpTestServer server(HttpTestServer::Mode::answer, answer);
    run("Http:get(keep, '" + server.address() + "', '/file.txt')");

    const int frames = frames_until_answers(1);
    ASSERT_GT(frames, 0);
    // At most 1024 bytes a frame.
    EXPECT_GE(frames, static_cast<int>(answer.size() / 1024));
    EXPECT_EQ(run("return answers[1].ok"), "true");
    EXPECT_EQ(run("return answers[1].text"), answer);
    EXPECT_EQ(server.request(), "GET /file.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(run("local p = Http:parse(answers[1].text) return p.status .. '|' .. p['content-type'] .. '|' .. "
                  "tostring(p.body == answers[1].text:sub(-20480)) .. '|' .. tostring(p.raw == answers[1].text)"),
              "HTTP/1.0 200 OK|text/plain|true|true");
    // Called once: later frames add nothing.
    for (int i = 0; i < 5; ++i)
        Http::instance()->update();
    EXPECT_EQ(answers(), 1);
    EXPECT_EQ(Http::instance()->pending(), 0u);
}

TEST_F(HttpRequestTest, RefusalsAndTimeOutsAnswerFalseWithTheirText) {
    HttpTestServer silent(HttpTestServer::Mode::silent, "");
    HttpTestServer partial(HttpTestServer::Mode::answer_part, "HTTP/1.0 200 OK\r\n\r\npart");
    run("Http:get(keep, '127.0.0.1:" + std::to_string(kvl_test::unused_local_port()) + "', '/')");
    ASSERT_GT(frames_until_answers(1), 0);
    EXPECT_EQ(run("return tostring(answers[1].ok) .. ' ' .. answers[1].text"), "false Connection refused");

    EXPECT_EQ(run("return Http:timeout()"), "600");
    run("Http:set_timeout(0.3)");
    run("Http:get(keep, '" + silent.address() + "', '/')");
    run("Http:get(keep, '" + partial.address() + "', '/')");
    // A later change leaves the requests already made alone.
    run("Http:set_timeout(600)");
    ASSERT_GT(frames_until_answers(3), 0);
    EXPECT_EQ(run("return tostring(answers[2].ok) .. ' ' .. answers[2].text"), "false timeout");
    EXPECT_EQ(run("return tostring(answers[3].ok) .. ' ' .. answers[3].text"), "false timeout");
    EXPECT_EQ(run("return Http:timeout()"), "600");
}

TEST_F(HttpRequestTest, BadAddressesRaiseAndQueueNothing) {
    EXPECT_NE(run("Http:request(keep, 'localhost:80', 'GET / HTTP/1.0\\r\\n\\r\\n')")
                  .find("[Lua] Http:request argument 3 (address) needs an address \"a.b.c.d\" or \"a.b.c.d:port\", "
                        "got \"localhost:80\""),
              std::string::npos);
    // The whole port must be a number in 1..65535: junk after it, or none, is no port.
    for (const char* address : {"127.0.0.1:70000", "127.0.0.1:-5", "127.0.0.1:80abc", "127.0.0.1:", "127.0.0.1:0",
                                "127.0.0.1: 80", "127.0.0.1:+80", "127.0.0.1:80:81", "127.0.0.1:000080000"}) {
        SCOPED_TRACE(address);
        EXPECT_NE(run(std::string("Http:get(keep, '") + address + "', '/')")
                      .find(std::string("[Lua] Http:get argument 3 (address) needs an address \"a.b.c.d\" or "
                                        "\"a.b.c.d:port\", got \"") + address + "\""),
                  std::string::npos);
    }
    EXPECT_EQ(Http::instance()->pending(), 0u);
}

TEST_F(HttpRequestTest, GetWithABodySetsContentLengthInTheScriptsOwnTable) {
    HttpTestServer server(HttpTestServer::Mode::answer, "HTTP/1.0 200 OK\r\n\r\n");
    run("t = {['Content-Length'] = 99, Host = 'h'} Http:get(keep, '" + server.address() + "', '/p', t, 'body')");
    EXPECT_EQ(run("return t['Content-Length']"), "4");
    ASSERT_GT(frames_until_answers(1), 0);
    EXPECT_EQ(server.request(), "GET /p HTTP/1.0\r\nContent-Length: 4\r\nHost: h\r\n\r\nbody");

    // A "content_length" key in any case keeps the table as it is; without a
    // table a new one carries the length.
    EXPECT_EQ(run("u = {CONTENT_LENGTH = '7'} Http:get(function() end, '127.0.0.1:1', '/q', u, 'body') "
                  "return tostring(u['Content-Length'])"),
              "nil");
    EXPECT_EQ(run("return Http:build('GET / HTTP/1.0', {Host = 'x', Accept = 'y', [1] = 2})"),
              "GET / HTTP/1.0\r\n1: 2\r\nAccept: y\r\nHost: x\r\n\r\n");
    EXPECT_EQ(run("return Http:build('A', nil, 'b')"), "A\r\n\r\nb");
}

TEST_F(HttpRequestTest, RequestsWhoseCallbackIsGoneAreDroppedWithoutACall) {
    HttpTestServer answering(HttpTestServer::Mode::answer, "HTTP/1.0 200 OK\r\n\r\n");
    HttpTestServer silent(HttpTestServer::Mode::silent, "");
    // Not a function: dropped at the next frame, silently.
    run("Http:request(5, '" + answering.address() + "', 'GET / HTTP/1.0\\r\\n\\r\\n')");
    // Its program's state is thrown away by a program switch.
    run("Http:get(keep, '" + silent.address() + "', '/')");
    application->exec_program("main", "main");
    keep_answers();
    Http::instance()->update();
    EXPECT_EQ(Http::instance()->pending(), 0u);
    EXPECT_EQ(answers(), 0);
    // The dropped connection is closed.
    for (int i = 0; i < 500 && !silent.client_closed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(silent.client_closed());
}

TEST_F(HttpRequestTest, DestroyingHttpClosesPendingRequestsWithoutACall) {
    HttpTestServer silent(HttpTestServer::Mode::silent, "");
    run("Http:get(keep, '" + silent.address() + "', '/')");
    Http::instance()->update();
    delete Http::instance();
    for (int i = 0; i < 500 && !silent.client_closed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(silent.client_closed());
    EXPECT_EQ(answers(), 0);
}

} // namespace
