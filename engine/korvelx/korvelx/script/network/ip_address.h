#pragma once
// IPv4 addresses and socket addresses with their text forms. Values are in
// host order: the first number of the dotted text is the top byte.
#include <cstdint>
#include <string>

namespace kvl {

struct IpAddress {
    uint32_t value = 0;

    IpAddress() = default;
    explicit IpAddress(uint32_t v) : value(v) {}
    // Throws ErrorWithCStack "invalid ip address (<text>)" when the text does not parse.
    explicit IpAddress(const std::string& text);

    // Four "."-separated numbers from 0 to 255, each read like atoi (an empty
    // piece reads 0, trailing non-digits are ignored). On failure out is unchanged.
    static bool parse(const std::string& text, IpAddress& out);
    std::string to_string() const;

    bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
    IpAddress address;
    int32_t port = 0;

    SocketAddress() = default;
    SocketAddress(IpAddress a, int32_t p) : address(a), port(p) {}
    // Throws ErrorWithCStack "invalid address or port (<text>)" when the text does not parse.
    explicit SocketAddress(const std::string& text);

    // "<address>:<port>". The port is read like atoi and must lie in 0..65535:
    // a larger one would be cut to its low 16 bits on the wire, so it is refused.
    static bool parse(const std::string& text, SocketAddress& out);
    std::string to_string() const;

    bool operator==(const SocketAddress&) const = default;
};

} // namespace kvl
