#include "korvelx/collections/idstring.h"

#include "korvelx/collections/symboltable.h"

namespace kvl {

idstring::idstring(const char* text) : _text(SymbolTable::instance().intern(text, false)._text) {}

idstring idstring::from_string(const std::string& text) { return idstring(text.c_str()); }

void split_to_idstrings(std::vector<idstring>& out, const std::string& text, const std::string& separator,
                        bool keep_empty) {
    size_t a = 0;
    for (;;) {
        // An empty separator never matches: the whole text is one piece.
        const size_t b = separator.empty() ? std::string::npos : text.find(separator, a);
        const size_t end = b == std::string::npos ? text.size() : b;
        const bool non_empty_inside = a != end && a < text.size();
        if (non_empty_inside || (keep_empty && a <= text.size()))
            out.push_back(idstring::from_string(text.substr(a, end - a)));
        if (b == std::string::npos)
            return;
        a = b + separator.size();
    }
}

std::string join_idstrings(const std::vector<idstring>& names, const std::string& separator) {
    std::string joined;
    for (idstring name : names) {
        if (!joined.empty())
            joined += separator;
        joined += name.c_str();
    }
    return joined;
}

std::ostream& operator<<(std::ostream& out, idstring name) {
    if (!name.is_null())
        out << name.c_str();
    return out;
}

} // namespace kvl
