#include "platform/steam/steam_text.h"

namespace platform::steam {

namespace {

bool steam_text_bare(char c) { return c != ' ' && c != '"' && c != '\\' && c != '\n' && c != '\r'; }

// Reads one field at text[at]; at ends on the character after it.
bool read_steam_field(const std::string& text, size_t& at, std::string& field, std::string& reason) {
    field.clear();
    if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
            if (at >= text.size()) {
                reason = "an unclosed quote";
                return false;
            }
            char c = text[at];
            if (c == '"') {
                ++at;
                break;
            }
            if (c == '\\') {
                if (++at >= text.size()) {
                    reason = "a bad escape";
                    return false;
                }
                c = text[at] == 'n' ? '\n' : text[at];
                if (text[at] != 'n' && text[at] != '\\' && text[at] != '"') {
                    reason = "a bad escape";
                    return false;
                }
            }
            field.push_back(c);
            if (field.size() > kMaxTextField) {
                reason = "an overlong field";
                return false;
            }
        }
    } else {
        while (at < text.size() && steam_text_bare(text[at])) {
            field.push_back(text[at++]);
            if (field.size() > kMaxTextField) {
                reason = "an overlong field";
                return false;
            }
        }
        if (field.empty()) {
            reason = "an empty field";
            return false;
        }
    }
    if (at < text.size() && text[at] != ' ') {
        reason = "a field not followed by a space";
        return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<TextLine>> parse_text_file(const uint8_t* data, size_t size, const std::string& kind,
                                                     int version, std::string& reason) {
    if (!data || size == 0 || data[size - 1] != '\n') {
        reason = "a cut last line";
        return std::nullopt;
    }
    std::vector<TextLine> lines;
    size_t start = 0;
    bool first = true;
    while (start < size) {
        size_t end = start;
        while (data[end] != '\n')
            ++end;
        const std::string text(reinterpret_cast<const char*>(data) + start, end - start);
        start = end + 1;
        TextLine fields;
        for (size_t at = 0; at < text.size();) {
            std::string field;
            if (!read_steam_field(text, at, field, reason))
                return std::nullopt;
            fields.push_back(std::move(field));
            if (at < text.size())
                ++at; // the space
            if (at == text.size() && text.back() == ' ') {
                reason = "a line ending in a space";
                return std::nullopt;
            }
        }
        if (first) {
            if (fields.size() != 2 || fields[0] != kind || fields[1] != std::to_string(version)) {
                reason = "not " + kind + " version " + std::to_string(version);
                return std::nullopt;
            }
            first = false;
            continue;
        }
        if (fields.empty()) {
            reason = "an empty line";
            return std::nullopt;
        }
        if (lines.size() >= kMaxTextLines) {
            reason = "too many lines";
            return std::nullopt;
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

TextWriter::TextWriter(const std::string& kind, int version) { line({kind, std::to_string(version)}); }

TextWriter& TextWriter::line(const TextLine& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            _bytes.push_back(' ');
        const std::string& f = fields[i];
        bool bare = !f.empty();
        for (char c : f)
            bare = bare && steam_text_bare(c);
        if (bare) {
            _bytes.insert(_bytes.end(), f.begin(), f.end());
            continue;
        }
        _bytes.push_back('"');
        for (char c : f) {
            if (c == '\\' || c == '"' || c == '\n')
                _bytes.push_back('\\');
            _bytes.push_back(c == '\n' ? 'n' : uint8_t(c));
        }
        _bytes.push_back('"');
    }
    _bytes.push_back('\n');
    return *this;
}

std::optional<int64_t> parse_text_integer(const std::string& text, int64_t low, int64_t high) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        at = 1;
    if (at >= text.size() || text.size() - at > 19)
        return std::nullopt;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
        if (value > (int64_t(1) << 62))
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace platform::steam
