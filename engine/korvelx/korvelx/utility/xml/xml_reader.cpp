#include "korvelx/utility/xml/xml_reader.h"

#include "korvelx/utility/error.h"

#include "platform/system/ascii.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kvl {

namespace {
constexpr size_t block_size = 64 * 1024;
}

bool is_xml_white_space(int32_t c) { return c == ' ' || c == '\t' || c == '\n'; }

XMLReader::XMLReader(Archive& archive, XMLEncoding encoding) : _archive(archive), _encoding(encoding) {}

bool XMLReader::fill(size_t n) {
    if (_end - _start >= n)
        return true;
    if (_start > 0) {
        std::memmove(_buffer.data(), _buffer.data() + _start, _end - _start);
        _end -= _start;
        _start = 0;
    }
    while (_end < n) {
        const uint64_t size = _archive.size();
        const uint64_t position = _archive.position();
        if (position >= size)
            return false;
        const size_t step = static_cast<size_t>(std::min<uint64_t>(size - position, block_size));
        if (_buffer.size() < _end + step)
            _buffer.resize(_end + step);
        const uint32_t got = _archive.checked_read(_buffer.data() + _end, static_cast<uint32_t>(step));
        if (got == 0)
            return false;
        _end += got;
    }
    return true;
}

const unsigned char* XMLReader::take(size_t n) {
    if (fill(n)) {
        const unsigned char* unit = _buffer.data() + _start;
        _start += n;
        return unit;
    }
    // The archive's own range error ends the parse of a bounded archive.
    if (!_archive.unbounded()) {
        unsigned char ignored[4];
        _archive.checked_read(ignored, static_cast<uint32_t>(n));
    }
    std::memset(_unit, 0, sizeof _unit);
    std::memcpy(_unit, _buffer.data() + _start, _end - _start);
    _start = _end;
    return _unit;
}

void XMLReader::consume_line_feed_after_return() {
    switch (_encoding) {
    case XMLEncoding::utf8:
    case XMLEncoding::latin1:
        if (fill(1) && _buffer[_start] == '\n')
            _start += 1;
        break;
    case XMLEncoding::utf16le:
        if (fill(2) && _buffer[_start] == '\n' && _buffer[_start + 1] == 0)
            _start += 2;
        break;
    case XMLEncoding::utf16be:
        if (fill(2) && _buffer[_start] == 0 && _buffer[_start + 1] == '\n')
            _start += 2;
        break;
    default:
        break;
    }
}

// A byte out of its encoding is named with the file and the line.
int32_t XMLReader::decode() {
    switch (_encoding) {
    case XMLEncoding::utf8: {
        const unsigned char b = *take(1);
        if (b < 0x80)
            return b;
        if ((b & 0xE0) == 0xC0) {
            const unsigned char d = *take(1);
            if (!((d&0xC0)==0x80))
                raise_encoding_error("utf-8");
            return ((b & 0x1F) << 6) | (d & 0x3F);
        }
        if ((b & 0xF0) == 0xE0) {
            const unsigned char* d = take(2);
            if (!(((d[0]&0xC0)==0x80) && ((d[1]&0xC0)==0x80)))
                raise_encoding_error("utf-8");
            return ((b & 0x0F) << 12) | ((d[0] & 0x3F) << 6) | (d[1] & 0x3F);
        }
        if ((b & 0xF8) == 0xF0) {
            const unsigned char* d = take(3);
            if (!(((d[0]&0xc0)==0x80) && ((d[1]&0xc0)==0x80) && ((d[2]&0xc0)==0x80)))
                raise_encoding_error("utf-8");
            return ((b & 0x07) << 18) | ((d[0] & 0x3F) << 12) | ((d[1] & 0x3F) << 6) | (d[2] & 0x3F);
        }
        raise_encoding_error("utf-8");
    }
    case XMLEncoding::latin1:
        return *take(1);
    case XMLEncoding::utf16le: {
        const unsigned char* u = take(2);
        const int32_t high = u[0] | (u[1] << 8);
        if (high >= 0xD800 && high <= 0xDBFF) {
            const unsigned char* v = take(2);
            const int32_t d = v[0] | (v[1] << 8);
            if (!((d&0xFC00)==0xDC00))
                raise_encoding_error("utf-16le");
            return 0x10000 + ((high & 0x3FF) << 10) + (d & 0x3FF);
        }
        return high;
    }
    case XMLEncoding::utf16be: {
        const unsigned char* u = take(2);
        const int32_t high = (u[0] << 8) | u[1];
        if (high >= 0xD800 && high <= 0xDBFF) {
            const unsigned char* v = take(2);
            const int32_t d = v[0];
            if (!((d&0xFC)==0xDC))
                raise_encoding_error("utf-16be");
            return 0x10000 + ((high & 0x3FF) << 10) + (((v[0] << 8) | v[1]) & 0x3FF);
        }
        return high;
    }
    case XMLEncoding::utf32le: {
        const unsigned char* u = take(4);
        return static_cast<int32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (uint32_t(u[3]) << 24));
    }
    case XMLEncoding::utf32be: {
        const unsigned char* u = take(4);
        return static_cast<int32_t>((uint32_t(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3]);
    }
    }
    return 0;
}

int32_t XMLReader::read_raw() {
    if (!_pushback.empty()) {
        const Pushed pushed = _pushback.back();
        _pushback.pop_back();
        _last_depth = pushed.depth;
        return pushed.c;
    }
    _last_depth = 0;
    int32_t c = decode();
    if (_encoding == XMLEncoding::utf32le || _encoding == XMLEncoding::utf32be)
        return c;
    if (c == '\r') {
        consume_line_feed_after_return();
        c = '\n';
    }
    if (c == '\n')
        ++_line;
    return c;
}

void XMLReader::skip_comment() {
    int dashes = 0;
    for (;;) {
        const int32_t c = read_raw();
        if (c == 0)
            raise_error("XML parser: expected -->");
        if (c == '>' && dashes >= 2)
            return;
        dashes = c == '-' ? dashes + 1 : 0;
    }
}

int32_t XMLReader::read_char() {
    // Fast path for the common byte: plain ASCII that is neither markup nor a line end.
    if (_pushback.empty() && _start < _end &&
        (_encoding == XMLEncoding::utf8 || _encoding == XMLEncoding::latin1)) {
        const unsigned char b = _buffer[_start];
        if (b != 0 && b < 0x80 && b != '<' && b != '\r' && b != '\n') {
            ++_start;
            _last_depth = 0;
            return b;
        }
    }
    for (;;) {
        const int32_t c = read_raw();
        if (c != '<')
            return c;
        const int32_t depth = _last_depth;
        static constexpr int32_t opener[3] = {'!', '-', '-'};
        Pushed seen[3];
        int matched = 0;
        for (; matched < 3; ++matched) {
            seen[matched].c = read_raw();
            seen[matched].depth = _last_depth;
            if (seen[matched].c != opener[matched])
                break;
        }
        if (matched == 3) {
            skip_comment();
            continue;
        }
        // Put back what was read so that it comes again in the same order.
        for (int i = matched; i >= 0; --i)
            _pushback.push_back(seen[i]);
        _last_depth = depth;
        return c;
    }
}

void XMLReader::raise_error(const std::string& message) const {
    throw ErrorWithCStack(_archive.name() + " (" + std::to_string(_line) + "): " + message);
}

void XMLReader::raise_encoding_error(const char* encoding) const {
    throw XMLEncodingError(_archive.name() + " (" + std::to_string(_line) + "): Archive not " + encoding + " encoded");
}

void XMLReader::expect(int32_t c) {
    if (read_char() != c) {
        std::string expected;
        append_xml_char(expected, c);
        raise_error("Expected " + expected);
    }
}

void XMLReader::expect_text(const std::string& text) {
    for (char c : text)
        expect(static_cast<unsigned char>(c));
}

bool XMLReader::looks_at(const std::string& text) {
    // The markup the parser looks for is short: no allocation per look.
    Pushed read[16];
    KVL_CHECK(text.size() <= std::size(read));
    size_t count = 0;
    bool match = true;
    for (char expected : text) {
        const int32_t c = read_char();
        read[count++] = {c, _last_depth};
        if (c != static_cast<unsigned char>(expected)) {
            match = false;
            break;
        }
    }
    // Back in reverse, each with its own depth, so they come again in order.
    while (count > 0)
        _pushback.push_back(read[--count]);
    return match;
}

void XMLReader::push_expansion(const std::string& text, int32_t depth) {
    for (auto it = text.rbegin(); it != text.rend(); ++it)
        if (*it != 0)
            _pushback.push_back({static_cast<int8_t>(*it), depth});
}

std::string XMLReader::read_identifier() {
    int32_t c = read_char();
    if (!platform::is_ascii_letter(c) && c != '_' && c != '-')
        raise_error("Expected identifier");
    std::string name;
    name.push_back(static_cast<char>(c));
    for (;;) {
        c = read_char();
        if (platform::is_ascii_letter(c) || platform::is_ascii_digit(c) || c == '_' || c == '-' || c == ':') {
            name.push_back(static_cast<char>(c));
            continue;
        }
        if (c != 0)
            push_back(c);
        return name;
    }
}

void XMLReader::skip_white_space() {
    for (;;) {
        const int32_t c = read_char();
        if (is_xml_white_space(c))
            continue;
        if (c != 0)
            push_back(c);
        return;
    }
}

} // namespace kvl
