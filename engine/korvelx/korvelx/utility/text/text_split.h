#pragma once
// Splitting a text at a separator text and joining pieces with one.
#include <string>
#include <vector>

namespace kvl {

// Appends to out the pieces of text between occurrences of separator, the
// piece after the last one included. Empty pieces (a final one after a
// trailing separator, the one piece of an empty text) only when keep_empty.
void split_string(std::vector<std::string>& out, const std::string& text, const std::string& separator,
                  bool keep_empty);

// The pieces in order; before each, the separator when the text built so far
// is not empty: leading empty pieces add nothing, later ones add a separator.
std::string join_strings(const std::vector<std::string>& pieces, const std::string& separator);

} // namespace kvl
