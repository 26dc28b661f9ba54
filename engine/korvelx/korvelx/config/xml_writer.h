#pragma once
// The configuration XML writer: one element a line, four spaces of indentation
// a level, attributes in double quotes with five escapes, data text only in
// CDATA sections of leaves, "\n" line ends, no declaration.
#include <ostream>
#include <string>

namespace kvl {

class Node;

// Writes node and its subtree, each line starting with indentation.
void xml_write_node(std::ostream& out, const Node& node, const std::string& indentation);

// Writes a parameter value with '"', '&', '\'', '<' and '>' escaped.
void xml_escape(std::ostream& out, const std::string& text);

} // namespace kvl
