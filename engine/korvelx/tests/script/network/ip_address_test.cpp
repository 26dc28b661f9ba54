#include "korvelx/script/network/ip_address.h"
#include "korvelx/script/network/local_host.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

namespace {

struct IpCase {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(IpAddress, ParseTable) {
    const IpCase cases[] = {
        {"1.2.3.4", true, 0x01020304u},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"0.0.0.0", true, 0},
        {"1..2.3", true, 0x01000203u},     // an empty piece reads 0
        {"12abc.0.0.1", true, 0x0C000001u}, // trailing non-digits are ignored
        {" 7.0.0.1", true, 0x07000001u},
        {"...", true, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"256.1.1.1", false, 0},
        {"-1.0.0.0", false, 0},
        {"1.2.3.99999999999999", false, 0},
        {"", false, 0},
    };
    for (const IpCase& c : cases) {
        kvl::IpAddress out(0xDEADBEEFu);
        EXPECT_EQ(kvl::IpAddress::parse(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out.value, c.ok ? c.value : 0xDEADBEEFu) << c.text;
    }
}

TEST(IpAddress, TextHasNoLeadingZeros) {
    EXPECT_EQ(kvl::IpAddress(0x0A000001u).to_string(), "10.0.0.1");
    EXPECT_EQ(kvl::IpAddress("010.001.000.255").to_string(), "10.1.0.255");
}

TEST(IpAddress, BadTextThrows) {
    try {
        kvl::IpAddress address("1.2.3");
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("invalid ip address (1.2.3)"), std::string::npos);
    }
}

struct AddressCase {
    const char* text;
    bool ok;
    uint32_t address;
    int32_t port;
};

TEST(SocketAddress, ParseTable) {
    const AddressCase cases[] = {
        {"10.0.0.1:20251", true, 0x0A000001u, 20251},
        {"10.0.0.1:", true, 0x0A000001u, 0}, // an empty port reads 0
        {"10.0.0.1:65535", true, 0x0A000001u, 65535},
        {"10.0.0.1:80x", true, 0x0A000001u, 80},
        {"10.0.0.1", false, 0, 0},
        {"10.0.0.1:1:2", false, 0, 0},
        {"10.0.0.1:-5", false, 0, 0},
        {"10.0.0.1:65536", false, 0, 0}, // would be cut to port 0 on the wire
        {"10.0.0.1:99999", false, 0, 0},
        {"10.0.0:80", false, 0, 0},
    };
    for (const AddressCase& c : cases) {
        kvl::SocketAddress out;
        EXPECT_EQ(kvl::SocketAddress::parse(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out.address.value, c.address) << c.text;
            EXPECT_EQ(out.port, c.port) << c.text;
        }
    }
}

TEST(SocketAddress, TextAndErrors) {
    EXPECT_EQ(kvl::SocketAddress(kvl::IpAddress("192.168.1.20"), 80).to_string(), "192.168.1.20:80");
    EXPECT_EQ(kvl::SocketAddress("127.0.0.1:20249"), kvl::SocketAddress(kvl::IpAddress(0x7F000001u), 20249));
    try {
        kvl::SocketAddress address("10.0.0.1:99999");
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("invalid address or port (10.0.0.1:99999)"), std::string::npos);
    }
}

TEST(LocalHost, BroadcastSetsTheHostBits) {
    const kvl::InterfaceAddress row = kvl::make_interface_address(0x0A010203u, 0xFFFF0000u);
    EXPECT_EQ(kvl::IpAddress(row.broadcast).to_string(), "10.1.255.255");
}

TEST(LocalHost, InterfaceListLeavesOutLoopbackAndUnconfigured) {
    for (const kvl::InterfaceAddress& row : kvl::get_local_addresses()) {
        EXPECT_NE(row.address, 0x7F000001u);
        EXPECT_NE(row.address, 0u);
        EXPECT_EQ(row.broadcast, ~row.mask | row.address);
    }
}

TEST(LocalHost, HostNameAndEmptyList) {
    kvl::HostInfo info;
    info.addresses.push_back(kvl::IpAddress(1));
    info.local();
    EXPECT_FALSE(info.name.empty());
    EXPECT_TRUE(info.addresses.empty());
}

} // namespace
