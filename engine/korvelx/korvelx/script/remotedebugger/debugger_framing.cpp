#include "korvelx/script/remotedebugger/debugger_framing.h"

namespace kvl {

std::string frame_debugger_message(const std::string& text) {
    std::string framed;
    framed.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '\0')
            break;
        if (c == '\r')
            continue;
        framed.push_back(c == '\n' ? static_cast<char>(0x80) : c);
    }
    framed += "\r\n";
    return framed;
}

std::string unframe_debugger_message(const char* bytes, int length) {
    std::string text(bytes, static_cast<std::size_t>(length));
    for (char& c : text)
        if (static_cast<unsigned char>(c) == 0x80)
            c = '\n';
    return text;
}

} // namespace kvl
