#pragma once
// A debugger program's side of the three connections, for tests: blocking
// client sockets on 127.0.0.1 and a framed reader.
#include "korvelx/script/network/network_api.h"
#include "korvelx/script/network/socket.h"
#include "korvelx/script/remotedebugger/debugger_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace kvl::remote_test {

inline const IpAddress kLoopback(0x7F000001u);

// A request port whose next two ports are free on 127.0.0.1 too.
inline int32_t free_port_triple() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        Socket probe(0);
        SocketAddress bound;
        if (!probe.bind(SocketAddress(kLoopback, 0)) || !probe.local_address(bound))
            continue;
        const int32_t base = bound.port;
        if (base > 65533)
            continue;
        probe.close();
        bool all_free = true;
        for (int32_t i = 0; i < 3 && all_free; ++i) {
            Socket s(0);
            all_free = s.bind(SocketAddress(kLoopback, base + i));
        }
        if (all_free)
            return base;
    }
    ADD_FAILURE() << "no three free ports";
    return 0;
}

// Connects to port on 127.0.0.1, retrying while the listener is not up yet.
inline Socket connect_client(int32_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        Socket s(0);
        if (s.connect(SocketAddress(kLoopback, port)))
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "cannot connect to port " << port;
    return Socket();
}

inline void send_raw(Socket& s, const std::string& bytes) {
    ASSERT_EQ(s.write_bytes(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
}

// Reads one framed message from a blocking socket (0x80 back to line feed);
// leftover bytes stay in pending.
inline bool read_message(Socket& s, std::string& pending, std::string& text) {
    for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
            text = pending.substr(0, end);
            pending.erase(0, end + 2);
            for (char& c : text)
                if (static_cast<unsigned char>(c) == 0x80)
                    c = '\n';
            return true;
        }
        char buffer[4096];
        const int32_t got = s.read_bytes(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// A channel accepted from a listener on 127.0.0.1 and its client's socket.
struct ChannelPair {
    NetworkApi api;
    Socket listener{0};
    DebuggerChannel channel{"Request"};
    Socket client;
    std::string pending;

    ChannelPair() {
        EXPECT_TRUE(listener.set_blocking(false));
        EXPECT_TRUE(listener.bind(SocketAddress(kLoopback, 0)));
        EXPECT_TRUE(listener.listen(1));
        SocketAddress address;
        EXPECT_TRUE(listener.local_address(address));
        client = connect_client(address.port);
        for (int i = 0; i < 500 && !channel.has_socket(); ++i) {
            channel.accept_from(listener);
            if (!channel.has_socket())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(channel.has_socket());
    }

    // The next message the channel sent.
    std::string next() {
        std::string text;
        EXPECT_TRUE(read_message(client, pending, text));
        return text;
    }
};

} // namespace kvl::remote_test
