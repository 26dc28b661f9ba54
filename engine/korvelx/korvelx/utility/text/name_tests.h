#pragma once
// Small tests on names: suffixes compared byte by byte, the compiled blob
// suffix ".blb", and a substring search in a name kept by the tester.
#include <string>
#include <string_view>
#include <utility>

namespace kvl {

// False when the text is shorter than the suffix; else whether its last
// characters are the suffix, byte for byte. A null text counts as empty.
bool ends_with(const char* text, const char* suffix);
bool ends_with(std::string_view text, std::string_view suffix);

// A compiled blob's name: it ends in ".blb" (exactly, in lower case).
bool is_blob_name(const char* text);
bool is_blob_name(const std::string& text);

// Tests texts against the name it was given.
class NameTester {
public:
    explicit NameTester(std::string name) : _name(std::move(name)) {}
    // The text occurs anywhere in the name.
    bool contains(std::string_view text) const { return _name.find(text) != std::string::npos; }
    const std::string& name() const { return _name; }

private:
    std::string _name;
};

} // namespace kvl
