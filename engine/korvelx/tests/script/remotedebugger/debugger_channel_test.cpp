#include "korvelx/script/remotedebugger/debugger_channel.h"
#include "korvelx/script/remotedebugger/debugger_framing.h"
#include "korvelx/utility/log.h"

#include "remote_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kvl::remote_test;

// One whole framed message, as a channel sends it.
std::string framed(std::string_view text) {
    std::string out(text);
    kvl::frame_appended_text(out, 0);
    return out + "\r\n";
}

std::string unframed(const char* bytes, int length) {
    std::string text;
    kvl::unframe_debugger_message(bytes, length, text);
    return text;
}

TEST(DebuggerFraming, LineFeedTravelsAs0x80AndCarriageReturnsAreDropped) {
    EXPECT_EQ(framed("a\nb"), std::string("a\x80" "b\r\n"));
    EXPECT_EQ(framed("a\r\nb"), std::string("a\x80" "b\r\n"));
    EXPECT_EQ(framed(std::string("ab\0cd", 5)), "ab\r\n");
    EXPECT_EQ(unframed("a\x80" "b", 3), "a\nb");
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

TEST(DebuggerChannel, AMessageOfPartsIsFramedAsTheirJoinedText) {
    ChannelPair pair;
    pair.channel.send_parts({"a|", kvl::DecimalText(-12), "\nb\r|", kvl::DecimalText(7)}, true);
    // A zero byte in one part ends the message there.
    pair.channel.send_parts({"c", std::string_view("d\0e", 3), "f"}, true);
    EXPECT_EQ(pair.next(), "a|-12\nb|7");
    EXPECT_EQ(pair.next(), "cd");
}

TEST(DebuggerChannel, AGatherHoldsMessagesUntilItCloses) {
    ChannelPair pair;
    {
        kvl::DebuggerChannel::Gather outer(pair.channel);
        pair.channel.send_ok(true);
        {
            kvl::DebuggerChannel::Gather inner(pair.channel);
            pair.channel.send("first", true);
        }
        pair.channel.send("second", true);
        EXPECT_EQ(pair.channel.queued(), 3u);
        pair.client.set_blocking(false);
        char byte = 0;
        EXPECT_LT(pair.client.read_bytes(&byte, 1), 0) << "a message left before the last gather closed";
        pair.client.set_blocking(true);
    }
    EXPECT_EQ(pair.channel.queued(), 0u);
    EXPECT_EQ(pair.next(), "ok");
    EXPECT_EQ(pair.next(), "first");
    EXPECT_EQ(pair.next(), "second");
}

// Sends two whole messages and the start of a third in one write, and
// receives the first.
void receive_first_of_two_and_a_part(ChannelPair& pair, std::string& text) {
    send_raw(pair.client, "stack\r\nresume\r\npart");
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, "stack");
}

TEST(DebuggerChannel, TwoMessagesInOneReceiveComeOneAfterTheOther) {
    ChannelPair pair;
    std::string text;
    receive_first_of_two_and_a_part(pair, text);
    // The second needs no further read: the client's socket is closed first.
    pair.client.close();
    ASSERT_TRUE(pair.channel.receive(text, false));
    EXPECT_EQ(text, "resume");
    EXPECT_FALSE(pair.channel.receive(text, true));
    EXPECT_FALSE(pair.channel.has_socket());
}

TEST(DebuggerChannel, TakeMessageServesOnlyWhatWasAlreadyRead) {
    ChannelPair pair;
    std::string text;
    receive_first_of_two_and_a_part(pair, text);
    ASSERT_TRUE(pair.channel.take_message(text));
    EXPECT_EQ(text, "resume");
    // The line's end is on the socket now, but taking does not read it.
    send_raw(pair.client, "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(pair.channel.take_message(text));
    ASSERT_TRUE(pair.channel.receive(text, true));
    EXPECT_EQ(text, "part");
}

TEST(DebuggerChannel, MessagesAcrossManyBufferFillsComeWholeAndInOrder) {
    ChannelPair pair;
    // Some 24 KB of messages of every length up to 96 bytes: most fills of
    // the buffer end inside a message.
    std::vector<std::string> sent;
    std::string bytes;
    for (int i = 0; i < 500; ++i) {
        sent.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26));
        bytes += sent.back() + "\r\n";
    }
    send_raw(pair.client, bytes);
    std::string text;
    for (const std::string& expected : sent) {
        ASSERT_TRUE(pair.channel.receive(text, true));
        ASSERT_EQ(text, expected);
    }
    EXPECT_FALSE(pair.channel.receive(text, false));
    EXPECT_TRUE(pair.channel.has_socket());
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
