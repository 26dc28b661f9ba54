#pragma once
// The clipboard's text in UTF-8: SDL's clipboard while SDL's video is up, else
// a text kept in the process (a headless game still round-trips its own text).
#include <string>

namespace platform {

// The clipboard's text; empty when it holds none.
std::string clipboard_text();
// Replaces the clipboard's text. Text after an embedded zero is not kept, as
// on every clipboard that stores zero-terminated text.
void set_clipboard_text(const std::string& text);

} // namespace platform
