#include "korvelx/script/remotedebugger/debugger_framing.h"

#include <cstring>

namespace kvl {

void frame_appended_text(std::string& out, std::size_t start) {
    char* const first = out.data() + start;
    const std::size_t appended = out.size() - start;
    const void* zero = std::memchr(first, '\0', appended);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - first) : appended;
    char* const last = first + length;
    // Line breaks are mended in place: most texts have none.
    if (std::memchr(first, '\n', length) || std::memchr(first, '\r', length)) {
        char* to = first;
        for (const char* from = first; from != last; ++from) {
            const char c = *from;
            if (c == '\r')
                continue;
            *to++ = c == '\n' ? static_cast<char>(0x80) : c;
        }
        out.resize(start + static_cast<std::size_t>(to - first));
    } else {
        out.resize(start + length);
    }
}

void unframe_debugger_message(const char* bytes, int length, std::string& text) {
    text.assign(bytes, static_cast<std::size_t>(length));
    for (char& c : text)
        if (static_cast<unsigned char>(c) == 0x80)
            c = '\n';
}

} // namespace kvl
