#pragma once
// Small text builders: message streams, numbers, hexadecimal, byte sizes,
// fitting to a width, wildcard matching and object-name classes.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

namespace kvl {

// The stream log lines and error messages are assembled in.
class MyStringStream : public std::ostringstream {
public:
    MyStringStream() : std::ostringstream(std::ios_base::out) {}
    ~MyStringStream() override;
};

// Decimal text of a signed value; the most negative value included.
std::string int_to_string(int32_t value);

// Lower-case hexadecimal digits without prefix or leading zeros ("0" for 0).
std::string to_hex_string(uint32_t value);

// Two lower-case digits per byte, high nibble first. Writes no terminator.
void bytes_to_hex(const uint8_t* bytes, char* out, size_t count);

// "TRUE" or "FALSE".
const char* bool_text(int flag);

// A byte count with a unit from " B" up to "GB", right-aligned on its decimal
// point; units above max_unit are not used, and a unit is taken early when the
// next smaller one is below min_unit. Empty when no unit fits.
std::string format_byte_size(int64_t value, int64_t min_unit, int64_t max_unit);

// Stream manipulator: fixed notation with precision p; a width w above 0 also
// sets the field width w + p + 1 with fill '0'.
struct FixedWidth {
    int precision;
    int width;
};
inline FixedWidth fixed_width(int precision, int width) { return FixedWidth{precision, width}; }
std::ostream& operator<<(std::ostream& stream, const FixedWidth& manipulator);

// The text right-aligned in a field of width characters; with truncate a
// longer text is cut and ends in "...".
std::string fit_to_width(const std::string& text, int width, char fill, bool truncate);

// "*" in the pattern stands for any run of characters.
bool wildcard_match(const std::string& text, const std::string& pattern);

// Class 0 to 9 of an object name by its prefix, 10 when it has none of them.
int object_name_class(const std::string& name);

} // namespace kvl
