#pragma once
// An interned name: the pointer to the one canonical copy of its text in the
// process-wide symbol table. Names compare and order by that pointer, so a
// map keyed by names iterates in address order; anything written to files or
// compared across runs must order by text instead (IdstringTextLess).
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kvl {

class SymbolTable;

// The canonical copy of the empty text; the table interns it first, in place.
inline constexpr char empty_idstring_text[] = "";

class idstring {
public:
    constexpr idstring() : _text(empty_idstring_text) {}
    // Interns a copy of the text; a null text gives the null name.
    idstring(const char* text);

    static idstring from_string(const std::string& text);

    const char* c_str() const { return _text; }
    std::string to_string() const { return _text ? std::string(_text) : std::string(); }
    bool is_null() const { return _text == nullptr; }
    bool empty() const { return _text && _text[0] == '\0'; }

    friend bool operator==(idstring a, idstring b) { return a._text == b._text; }
    friend bool operator!=(idstring a, idstring b) { return a._text != b._text; }
    // Identity order: the texts' addresses, not the alphabet.
    friend bool operator<(idstring a, idstring b) { return std::less<const char*>()(a._text, b._text); }

private:
    friend class SymbolTable;
    struct Canonical {};
    constexpr idstring(const char* canonical, Canonical) : _text(canonical) {}

    const char* _text;
};

// Orders names by their text (byte order); the null name sorts first.
struct IdstringTextLess {
    bool operator()(idstring a, idstring b) const {
        if (a.is_null() || b.is_null())
            return a.is_null() && !b.is_null();
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    }
};

// Appends the interned pieces of text between occurrences of separator.
void split_to_idstrings(std::vector<idstring>& out, const std::string& text, const std::string& separator,
                        bool keep_empty);

// The names' texts joined by separator; a separator is added only after a
// non-empty prefix, so a leading empty name leaves no separator behind.
std::string join_idstrings(const std::vector<idstring>& names, const std::string& separator);

std::ostream& operator<<(std::ostream& out, idstring name);

} // namespace kvl

template <>
struct std::hash<kvl::idstring> {
    size_t operator()(kvl::idstring name) const noexcept { return std::hash<const char*>()(name.c_str()); }
};
