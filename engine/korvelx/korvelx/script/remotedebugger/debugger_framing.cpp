#include "korvelx/script/remotedebugger/debugger_framing.h"

#include <cstring>

namespace kvl {

bool append_framed_text(std::string& out, std::string_view text) {
    const void* zero = std::memchr(text.data(), '\0', text.size());
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()) : text.size();
    // Copied whole, then line breaks mended in place: most texts have none.
    const std::size_t start = out.size();
    out.append(text.data(), length);
    char* const first = out.data() + start;
    char* const last = first + length;
    if (!std::memchr(first, '\n', length) && !std::memchr(first, '\r', length))
        return zero == nullptr;
    char* to = first;
    for (const char* from = first; from != last; ++from) {
        const char c = *from;
        if (c == '\r')
            continue;
        *to++ = c == '\n' ? static_cast<char>(0x80) : c;
    }
    out.resize(out.size() - static_cast<std::size_t>(last - to));
    return zero == nullptr;
}

void unframe_debugger_message(const char* bytes, int length, std::string& text) {
    text.assign(bytes, static_cast<std::size_t>(length));
    for (char& c : text)
        if (static_cast<unsigned char>(c) == 0x80)
            c = '\n';
}

} // namespace kvl
