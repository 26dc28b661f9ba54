#include "korvelx/config/xml_entities.h"

#include "korvelx/utility/text/utf8.h"

#include <cstdint>
#include <cstdlib>

namespace kvl::xmlparse {

namespace {

constexpr unsigned long max_code_point = 0x10FFFF;

void append_character_reference(std::string& out, const std::string& name) {
    const bool hexadecimal = name[1] == 'x' || name[1] == 'X';
    const std::string digits = name.substr(hexadecimal ? 2 : 1);
    unsigned long value = std::strtoul(digits.c_str(), nullptr, hexadecimal ? 16 : 10);
    // The writer reports everything beyond the last code point; larger values
    // must not wrap into small ones on their way to its 32-bit argument.
    if (value > max_code_point)
        value = max_code_point + 1;
    char buffer[4];
    const char* end = utf8_encode(static_cast<int32_t>(value), buffer);
    out.append(buffer, static_cast<size_t>(end - buffer));
}

void append_entity(std::string& out, const std::string& name) {
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "apos")
        out += '\'';
    else if (name == "quot")
        out += '"';
    else if (name.size() >= 2 && name[0] == '#')
        append_character_reference(out, name);
    else
        out += '&' + name + ';';
}

} // namespace

std::string decode_entities(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const size_t name_begin = i + 1;
        size_t name_end = text.find(';', name_begin);
        if (name_end == std::string::npos)
            name_end = text.size();
        append_entity(out, text.substr(name_begin, name_end - name_begin));
        i = name_end + 1;
    }
    return out;
}

} // namespace kvl::xmlparse
