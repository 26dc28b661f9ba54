#pragma once
// The text files of the layer's root (schemas, profiles, stats, languages).
// The first line is "<kind> <version>"; each further line is fields split by
// single spaces. A field is a bare word (no space, quote or backslash) or a
// quoted text where \\, \" and \n stand for their characters. A file is
// refused whole: another kind or version, a cut line, a bad escape, a field
// longer than kMaxTextField bytes or more than kMaxTextLines lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::steam {

constexpr size_t kMaxTextField = 256;
constexpr size_t kMaxTextLines = 20000;

using TextLine = std::vector<std::string>;

// The lines after the first, or nothing with the reason.
std::optional<std::vector<TextLine>> parse_text_file(const uint8_t* data, size_t size, const std::string& kind,
                                                     int version, std::string& reason);

// Builds a file of that kind and version; fields are quoted when they must be.
class TextWriter {
public:
    TextWriter(const std::string& kind, int version);
    TextWriter& line(const TextLine& fields);
    const std::vector<uint8_t>& bytes() const { return _bytes; }

private:
    std::vector<uint8_t> _bytes;
};

// A decimal integer within [low, high], nothing else.
std::optional<int64_t> parse_text_integer(const std::string& text, int64_t low, int64_t high);

} // namespace platform::steam
