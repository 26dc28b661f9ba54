#include "korvelx/utility/text/text_format.h"

#include <array>
#include <iomanip>
#include <string_view>
#include <vector>

namespace kvl {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

MyStringStream::~MyStringStream() = default;

std::string int_to_string(int32_t value) {
    // Work on the magnitude unsigned so that the most negative value has one.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[12];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    return std::string(p, digits + sizeof digits);
}

std::string to_hex_string(uint32_t value) {
    char digits[8];
    char* p = digits + sizeof digits;
    do {
        *--p = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(p, digits + sizeof digits);
}

void bytes_to_hex(const uint8_t* bytes, char* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0xF];
    }
}

const char* bool_text(int flag) { return flag ? "TRUE" : "FALSE"; }

std::ostream& operator<<(std::ostream& stream, const FixedWidth& manipulator) {
    stream << std::fixed << std::setprecision(manipulator.precision);
    if (manipulator.width > 0)
        stream << std::setw(manipulator.width + manipulator.precision + 1) << std::setfill('0');
    return stream;
}

std::string format_byte_size(int64_t value, int64_t min_unit, int64_t max_unit) {
    struct Unit {
        int64_t bytes;
        const char* name;
    };
    static constexpr std::array<Unit, 4> kUnits{{{1LL << 30, "GB"}, {1LL << 20, "MB"}, {1024, "KB"}, {1, " B"}}};

    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);

    const Unit* unit = nullptr;
    for (size_t i = 0; i < kUnits.size() && !unit; ++i) {
        const Unit& candidate = kUnits[i];
        if (candidate.bytes > max_unit)
            continue;
        const bool smallest = candidate.bytes == 1;
        if (magnitude >= static_cast<uint64_t>(candidate.bytes) || smallest || kUnits[i + 1].bytes < min_unit)
            unit = &candidate;
    }
    if (!unit)
        return std::string();

    double number = static_cast<float>(magnitude) / static_cast<float>(unit->bytes);
    if (number > 256)
        number = static_cast<double>(magnitude / static_cast<uint64_t>(unit->bytes));
    const int decimals = (unit->bytes == 1 || number >= 256) ? 0 : (number >= 10 ? 1 : 2);
    const int digits = number >= 1000 ? 4 : number >= 100 ? 3 : number >= 10 ? 2 : 1;

    MyStringStream text;
    text << std::string(static_cast<size_t>(4 - digits), ' ');
    if (negative)
        text << '-';
    text << fixed_width(decimals, -1) << number;
    text << std::string(decimals == 0 ? 4 : decimals == 1 ? 2 : 1, ' ') << unit->name;
    return text.str();
}

std::string fit_to_width(const std::string& text, int width, char fill, bool truncate) {
    if (truncate && width <= 0)
        return std::string();
    const int length = static_cast<int>(text.size());
    std::string result(static_cast<size_t>(std::max(0, width - length)), fill);
    if (truncate && length > width) {
        if (width > 3)
            result.append(text, 0, static_cast<size_t>(width - 3)).append("...");
        else
            result.append(static_cast<size_t>(width), '.');
    } else {
        result += text;
    }
    return result;
}

bool wildcard_match(const std::string& text, const std::string& pattern) {
    if (pattern.find('*') == std::string::npos)
        return text == pattern;

    std::vector<std::string_view> segments;
    std::string_view rest(pattern);
    for (size_t star; (star = rest.find('*')) != std::string_view::npos; rest.remove_prefix(star + 1))
        segments.push_back(rest.substr(0, star));
    segments.push_back(rest);

    const std::string_view subject(text);
    if (!subject.starts_with(segments.front()))
        return false;
    size_t position = segments.front().size();
    for (size_t i = 1; i + 1 < segments.size(); ++i) {
        const size_t found = subject.find(segments[i], position);
        if (found == std::string_view::npos)
            return false;
        position = found + segments[i].size();
    }
    // The last segment only has to end the text; it may overlap what the
    // earlier segments matched.
    return subject.ends_with(segments.back());
}

int object_name_class(const std::string& name) {
    static constexpr std::array<std::array<const char*, 3>, 10> kPrefixes{{
        {"c_"},
        {"g_", "gfx_", "s_"},
        {"dm_"},
        {"em_"},
        {"cs_"},
        {"cm_"},
        {"oc_"},
        {"ps_"},
        {"sm_"},
        {"n_"},
    }};
    for (size_t cls = 0; cls < kPrefixes.size(); ++cls) {
        for (const char* prefix : kPrefixes[cls]) {
            if (prefix && name.starts_with(prefix))
                return static_cast<int>(cls);
        }
    }
    return 10;
}

} // namespace kvl
