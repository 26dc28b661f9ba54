#include "korvelx/utility/text/text_split.h"

namespace kvl {

void split_string(std::vector<std::string>& out, const std::string& text, const std::string& separator,
                  bool keep_empty) {
    auto add = [&](std::string piece) {
        if (keep_empty || !piece.empty())
            out.push_back(std::move(piece));
    };
    if (separator.empty()) {
        add(text);
        return;
    }
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        add(text.substr(start, at - start));
        start = at + separator.size();
    }
    add(text.substr(start));
}

std::string join_strings(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string result;
    for (const std::string& piece : pieces) {
        if (!result.empty())
            result += separator;
        result += piece;
    }
    return result;
}

} // namespace kvl
