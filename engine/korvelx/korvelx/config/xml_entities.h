#pragma once
// Entity and character references of configuration XML attribute values.
#include <string>

namespace kvl::xmlparse {

// The text with "&name;" references replaced: the five predefined entities,
// and "&#n;" / "&#xh;" character references written out in UTF-8. Unknown
// names are copied back literally with their semicolon (one is added when
// the text ends before it). A code point above U+10FFFF throws
// ErrorWithCStack "Undefined character".
std::string decode_entities(const std::string& text);

} // namespace kvl::xmlparse
