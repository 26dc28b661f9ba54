#include "korvelx/utility/text/utf8.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace kvl {

namespace {

// Failures name the engine's general utility source so that their texts match
// those reported by earlier builds.
constexpr const char* kUtilitySource = "utility/utility";

[[noreturn]] void throw_not_utf8(int line, const char* expression, const char* rest) {
    throw_check_failure(kUtilitySource, line, expression, std::string("Archive not utf-8 encoded ") + rest);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Conversions collect output here and append it in chunks.
constexpr size_t kChunk = 256;

} // namespace

char* utf8_encode(int32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c & 0xFF);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        throw_check_failure(kUtilitySource, 1094, "false", "Undefined character");
    }
    return out;
}

const char* utf8_decode(const char* in, int32_t& code_point) {
    const auto* d = reinterpret_cast<const unsigned char*>(in);
    const unsigned char d0 = d[0];
    if (d0 < 0x80) {
        code_point = d0;
        return in + 1;
    }
    // The checks stop at the first byte that is not a continuation, so a zero
    // terminator is never read past.
    if ((d0 & 0xE0) == 0xC0) {
        if (!is_continuation(d[1]))
            throw_not_utf8(1108, "(d&0xC0)==0x80", in);
        code_point = ((d0 << 6) & 0x7FF) | (d[1] & 0x3F);
        return in + 2;
    }
    if ((d0 & 0xF0) == 0xE0) {
        if (!(is_continuation(d[1]) && is_continuation(d[2])))
            throw_not_utf8(1113, "((d[0]&0xC0)==0x80) && ((d[1]&0xC0)==0x80)", in);
        code_point = ((d0 & 0x0F) << 12) | ((d[1] & 0x3F) << 6) | (d[2] & 0x3F);
        return in + 3;
    }
    if ((d0 & 0xF8) == 0xF0) {
        if (!(is_continuation(d[1]) && is_continuation(d[2]) && is_continuation(d[3])))
            throw_not_utf8(1121, "((d[0]&0xc0)==0x80) && ((d[1]&0xc0)==0x80) && ((d[2]&0xc0)==0x80)", in);
        code_point = ((d0 & 0x07) << 18) | ((d[1] & 0x3F) << 12) | ((d[2] & 0x3F) << 6) | (d[3] & 0x3F);
        return in + 4;
    }
    throw_not_utf8(1129, "false", in);
}

std::string wide_to_utf8(const char16_t* text) {
    std::string result;
    char buffer[kChunk];
    size_t used = 0;
    for (; *text; ++text) {
        if (used + 3 > kChunk) {
            result.append(buffer, used);
            used = 0;
        }
        used = static_cast<size_t>(utf8_encode(*text, buffer + used) - buffer);
    }
    result.append(buffer, used);
    return result;
}

std::u16string utf8_to_wide(const std::string& text) {
    std::u16string result;
    char16_t buffer[kChunk];
    size_t used = 0;
    const char* in = text.c_str();
    while (*in) {
        if (used == kChunk) {
            result.append(buffer, used);
            used = 0;
        }
        int32_t code_point = 0;
        in = utf8_decode(in, code_point);
        buffer[used++] = static_cast<char16_t>(code_point & 0xFFFF);
    }
    result.append(buffer, used);
    return result;
}

std::string truncate_utf8(const std::string& text, int limit) {
    constexpr int kMaxBytes = 127;
    const int length = static_cast<int>(std::min<size_t>(text.size(), kMaxBytes));
    std::string cut = text.substr(0, static_cast<size_t>(std::clamp(limit, 0, length)));

    // Step back over up to three continuation bytes to the lead of the last
    // sequence and drop that sequence when it lacks bytes.
    size_t lead = cut.size();
    size_t continuations = 0;
    while (lead > 0 && continuations < 3 && is_continuation(static_cast<unsigned char>(cut[lead - 1]))) {
        --lead;
        ++continuations;
    }
    if (lead == 0)
        return cut;
    const auto lead_byte = static_cast<unsigned char>(cut[lead - 1]);
    if ((lead_byte & 0xC0) != 0xC0)
        return cut;
    size_t needed = 0;
    if ((lead_byte & 0xE0) == 0xC0)
        needed = 1;
    else if ((lead_byte & 0xF0) == 0xE0)
        needed = 2;
    else if ((lead_byte & 0xF8) == 0xF0)
        needed = 3;
    // A byte from 0xF8 up leads no sequence: dropped only when it ends the text.
    if (needed == 0 ? continuations == 0 : continuations < needed)
        cut.resize(lead - 1);
    return cut;
}

} // namespace kvl
