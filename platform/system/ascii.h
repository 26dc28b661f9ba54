#pragma once
// ASCII character classes and case, the same whatever the locale.
#include <cstdint>
#include <string>

namespace platform {

constexpr char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline std::string lower_ascii(std::string text) {
    for (char& c : text)
        c = lower_ascii(c);
    return text;
}
constexpr bool is_ascii_letter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_ascii_digit(int32_t c) { return c >= '0' && c <= '9'; }

} // namespace platform
