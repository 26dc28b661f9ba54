#pragma once
// Configuration texts as typed script values.
#include <string>

namespace kvl {

class Variant;

// kind 1 boolean (true exactly for "true"), 2 integer (atoi), 3 number (atof,
// single precision), 4 the text; any other kind gives nil. Kind 0 chooses:
// "true" and "false" are booleans, "0" is a number, any other text a number
// when atof reads it as non-zero, else the text.
void parse_typed_value(Variant& out, const std::string& text, int kind);

// The kind by type name: "bool"/"boolean" 1, "int"/"integer" 2,
// "float"/"number" 3, "string" 4, anything else 0 (chosen from the text).
void parse_typed_value_by_type(Variant& out, const std::string& text, const std::string& type_name);

} // namespace kvl
