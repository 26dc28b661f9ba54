#pragma once
// The six encodings of XML text the reader accepts, and their detection from
// the first bytes of a file.
#include <cstdint>
#include <string>

namespace kvl {

enum class XMLEncoding : int32_t {
    utf8 = 0,
    latin1 = 1,
    utf16le = 2,
    utf16be = 3,
    utf32le = 4,
    utf32be = 5,
};

struct XMLEncodingGuess {
    XMLEncoding encoding = XMLEncoding::latin1;
    // Set when a zero-pattern rule chose the encoding but the bytes were not
    // the expected start of a document; the text names the encoding chosen.
    const char* unexpected = nullptr;
};

// Chooses the encoding from the first four bytes; name is the archive's,
// for the errors raised on an unreadable start.
XMLEncodingGuess detect_xml_encoding(const unsigned char bytes[4], const std::string& name);

// Appends c in its UTF-8 form. A value below 128 (negative ones included:
// bytes pushed back from an expanded text) is appended as one byte.
void append_xml_char(std::string& text, int32_t c);

} // namespace kvl
