#pragma once
// The text framing of the remote debugger's three connections: a line feed
// travels as the byte 0x80, carriage returns are dropped, and CR LF ends a
// message. There is no length field and no escaping.
#include <string>

namespace kvl {

// The bytes of text (up to its first zero byte) as one framed message.
std::string frame_debugger_message(const std::string& text);
// The message text of framed bytes without their CR LF: 0x80 back to line feed.
std::string unframe_debugger_message(const char* bytes, int length);

} // namespace kvl
