#include "korvelx/utility/xml/xml_encoding.h"

#include "korvelx/utility/error.h"

namespace kvl {

XMLEncodingGuess detect_xml_encoding(const unsigned char b[4], const std::string& name) {
    XMLEncodingGuess guess;
    auto pick = [&](XMLEncoding encoding, bool expected, const char* label) {
        guess.encoding = encoding;
        if (!expected)
            guess.unexpected = label;
        return guess;
    };
    if (b[0] == 0xEF && b[1] == 0xBB) {
        guess.encoding = b[2] == 0xBF ? XMLEncoding::utf8 : XMLEncoding::latin1;
        return guess;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) {
        guess.encoding = XMLEncoding::utf16be;
        return guess;
    }
    if (b[0] == 0xFF && b[1] == 0xFE) {
        guess.encoding = b[2] == 0 && b[3] == 0 ? XMLEncoding::utf32le : XMLEncoding::utf16le;
        return guess;
    }
    if (b[0] == 0 && b[1] == 0 && b[2] == 0) {
        if (b[3] == 0)
            throw ErrorWithCStack("Error in archive " + name);
        return pick(XMLEncoding::utf32be, b[3] == '<', " setting encoding to UTF-32be");
    }
    if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        guess.encoding = XMLEncoding::utf32be;
        return guess;
    }
    if (b[0] == 0 && b[1] != 0 && b[2] == 0)
        return pick(XMLEncoding::utf16be, b[1] == '<' && b[3] == '?', " setting encoding to UTF-16be");
    if (b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
        return pick(XMLEncoding::utf32le, b[0] == '<', " setting encoding to UTF-32le");
    if (b[1] == 0 && b[2] != 0 && b[3] == 0)
        return pick(XMLEncoding::utf16le, b[0] == '<' && b[2] == '?', " setting encoding to UTF-16le");
    if (b[0] == 0x4C && b[1] == 0x6F && b[2] == 0xA7 && b[3] == 0x94)
        throw ErrorWithCStack("Error in archive " + name + " EBCDIC not supported");
    guess.encoding = XMLEncoding::latin1;
    return guess;
}

void append_xml_char(std::string& text, int32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>(c & 0xFF));
        return;
    }
    KVL_CHECK_MSG(c < 0x110000, "Undefined character");
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (u >> 6)));
    } else if (u < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (u >> 12)));
        text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (u >> 18)));
        text.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    }
    text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
}

} // namespace kvl
