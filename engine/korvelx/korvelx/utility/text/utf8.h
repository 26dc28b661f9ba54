#pragma once
// Engine text is UTF-8 in 8-bit strings; 16-bit (UTF-16 unit) text appears only
// where the operating system or a file format asks for it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvl {

// Writes the UTF-8 form of one code point at out and returns the position after it.
// Values below 0x80, negative ones included, are written as the single byte of
// their low 8 bits (readers carry raw bytes as signed values this way).
// Throws ErrorWithCStack "Undefined character" for 0x110000 and above.
char* utf8_encode(int32_t code_point, char* out);

// Reads one UTF-8 character at in (zero-terminated text), stores its code point
// and returns the position after it. Malformed input throws ErrorWithCStack
// "Archive not utf-8 encoded " followed by the rest of the text.
const char* utf8_decode(const char* in, int32_t& code_point);

// Every unit up to the terminator is encoded on its own: the halves of a
// surrogate pair become two three-byte sequences.
std::string wide_to_utf8(const char16_t* text);

// Decodes up to the first zero byte; each code point keeps its low 16 bits.
std::u16string utf8_to_wide(const std::string& text);

// At most the first min(limit, 127, length) bytes, without an incomplete
// UTF-8 sequence at the end.
std::string truncate_utf8(const std::string& text, int limit);

} // namespace kvl
