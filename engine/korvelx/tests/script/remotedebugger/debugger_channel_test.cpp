#include "korvelx/script/remotedebugger/debugger_channel.h"
#include "korvelx/script/remotedebugger/debugger_framing.h"
#include "korvelx/utility/log.h"

#include "remote_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace kvl::remote_test;

TEST(DebuggerFraming, LineFeedTravelsAs0x80AndCarriageReturnsAreDropped) {
    EXPECT_EQ(kvl::frame_debugger_message("a\nb"), std::string("a\x80" "b\r\n"));
    EXPECT_EQ(kvl::frame_debugger_message("a\r\nb"), std::string("a\x80" "b\r\n"));
    EXPECT_EQ(kvl::frame_debugger_message(std::string("ab\0cd", 5)), "ab\r\n");
    EXPECT_EQ(kvl::unframe_debugger_message("a\x80" "b", 3), "a\nb");
}

TEST(DebuggerChannel, SendsFramedAndReadsBackTheSameText) {
    ChannelPair pair;
    pair.channel.send("a\nb", true);
    std::string pending, text;
    char bytes[5];
    int32_t got = 0;
    while (got < 5) {
        const int32_t n = pair.client.read_bytes(bytes + got, 5 - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(bytes, 5), std::string("a\x80" "b\r\n"));

    send_raw(pair.client, std::string("a\x80" "b\r\n"));
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, "a\nb");
}

TEST(DebuggerChannel, TwoMessagesInOneReceiveComeOneAfterTheOther) {
    ChannelPair pair;
    send_raw(pair.client, "stack\r\nresume\r\npart");
    std::string text;
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, "stack");
    // The second needs no further read: the client's socket is closed first.
    pair.client.close();
    ASSERT_TRUE(pair.channel.receive(text, false));
    EXPECT_EQ(text, "resume");
    EXPECT_FALSE(pair.channel.receive(text, true));
    EXPECT_FALSE(pair.channel.has_socket());
}

TEST(DebuggerChannel, ReceiveWithoutWaitAnswersFalseUntilTheLineEnds) {
    ChannelPair pair;
    std::string text;
    EXPECT_FALSE(pair.channel.receive(text, false));
    send_raw(pair.client, "ste");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pair.channel.receive(text, false));
    send_raw(pair.client, "p\r\n");
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, "step");
    EXPECT_TRUE(pair.channel.has_socket());
}

TEST(DebuggerChannel, ALineThatFillsTheBufferDropsOnlyThatChannel) {
    kvl::LogCapture log;
    ChannelPair pair;
    ChannelPair other;
    send_raw(pair.client, std::string(kvl::DebuggerChannel::BUFFER_SIZE, 'x'));
    std::string text;
    EXPECT_FALSE(pair.channel.receive(text, true));
    EXPECT_FALSE(pair.channel.has_socket());
    EXPECT_TRUE(log.contains("ERR", "Line too long"));
    // Sending to a dropped channel does nothing.
    pair.channel.send("ok", true);
    EXPECT_EQ(pair.channel.queued(), 0u);

    send_raw(other.client, "ok\r\n");
    ASSERT_TRUE(other.channel.receive(text, true));
    EXPECT_EQ(text, "ok");
}

TEST(DebuggerChannel, AFullBufferThatEndsInMessagesIsNotTooLong) {
    ChannelPair pair;
    const std::string first(kvl::DebuggerChannel::BUFFER_SIZE - 4, 'y');
    send_raw(pair.client, first + "\r\nz\r\n");
    std::string text;
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, first);
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, "z");
    EXPECT_TRUE(pair.channel.has_socket());
}

TEST(DebuggerChannel, APartialSendKeepsTheRestAtTheFrontOfTheQueue) {
    ChannelPair pair;
    // Far more than loopback socket buffers take in one send.
    const std::string big(16 << 20, 'q');
    pair.channel.send(big, false);
    pair.channel.send("tail", false);
    ASSERT_EQ(pair.channel.queued(), 2u);

    // The client reads everything: the big message whole, then "tail".
    std::thread reader([&] {
        std::string pending, text;
        EXPECT_TRUE(read_message(pair.client, pending, text));
        EXPECT_EQ(text, big);
        EXPECT_TRUE(read_message(pair.client, pending, text));
        EXPECT_EQ(text, "tail");
    });
    pair.channel.flush(true);
    EXPECT_EQ(pair.channel.queued(), 0u);
    reader.join();
}

} // namespace
