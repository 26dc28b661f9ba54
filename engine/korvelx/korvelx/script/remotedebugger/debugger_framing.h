#pragma once
// The text framing of the remote debugger's three connections: a line feed
// travels as the byte 0x80, carriage returns are dropped, and CR LF ends a
// message. There is no length field and no escaping.
#include <charconv>
#include <string>
#include <string_view>

namespace kvl {

// Frames in place the text appended to out from start on: it ends at its
// first zero byte, without the closing CR LF.
void frame_appended_text(std::string& out, std::size_t start);
// The message text of framed bytes without their CR LF, 0x80 back to line
// feed, into text, reusing its storage.
void unframe_debugger_message(const char* bytes, int length, std::string& text);

// A whole number's decimal digits, kept in the object: a part of a message
// without a string of its own.
class DecimalText {
public:
    explicit DecimalText(long long value) {
        _length = static_cast<int>(std::to_chars(_digits, _digits + sizeof _digits, value).ptr - _digits);
    }
    std::string_view view() const { return {_digits, static_cast<std::size_t>(_length)}; }
    operator std::string_view() const { return view(); }

private:
    char _digits[24];
    int _length = 0;
};

} // namespace kvl
