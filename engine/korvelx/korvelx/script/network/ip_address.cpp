#include "korvelx/script/network/ip_address.h"

#include "korvelx/utility/error.h"

#include <climits>
#include <vector>

namespace kvl {

namespace {

// Splits at every separator, keeping empty pieces.
std::vector<std::string> split_keep_empty(const std::string& text, char separator) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    return pieces;
}

// Reads like atoi (leading blanks, a sign, then digits), but stops at the int
// limits instead of overflowing.
long long read_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value <= INT_MAX)
            value = value * 10 + (text[i] - '0');
    }
    if (value > INT_MAX)
        value = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
    return negative ? -value : value;
}

} // namespace

IpAddress::IpAddress(const std::string& text) {
    if (!parse(text, *this))
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "parse(text, *this)", "invalid ip address (" + text + ")");
}

bool IpAddress::parse(const std::string& text, IpAddress& out) {
    const std::vector<std::string> pieces = split_keep_empty(text, '.');
    if (pieces.size() != 4)
        return false;
    uint32_t value = 0;
    for (const std::string& piece : pieces) {
        const long long byte = read_int(piece);
        if (byte < 0 || byte > 255)
            return false;
        value = (value << 8) | static_cast<uint32_t>(byte);
    }
    out.value = value;
    return true;
}

std::string IpAddress::to_string() const {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

SocketAddress::SocketAddress(const std::string& text) {
    if (!parse(text, *this))
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "parse(text, *this)",
                            "invalid address or port (" + text + ")");
}

bool SocketAddress::parse(const std::string& text, SocketAddress& out) {
    const std::vector<std::string> pieces = split_keep_empty(text, ':');
    if (pieces.size() != 2)
        return false;
    if (!IpAddress::parse(pieces[0], out.address))
        return false;
    const long long port = read_int(pieces[1]);
    if (port < 0 || port > 65535)
        return false;
    out.port = static_cast<int32_t>(port);
    return true;
}

std::string SocketAddress::to_string() const { return address.to_string() + ":" + std::to_string(port); }

} // namespace kvl
