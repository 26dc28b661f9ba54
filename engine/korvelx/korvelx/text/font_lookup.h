#pragma once
// The font factory the application installs in the font cache: a font of a
// name is its ".abc" glyph table, else its ".fnt" (or that file's compiled
// blob alone), else a "merged_font" entry of the project database.
#include "korvelx/collections/idstring.h"
#include "korvelx/text/font.h"

#include <memory>
#include <string>

namespace kvl {

// fonts_directory ends in a separator ("\\data\\fonts\\"); null when nothing matches.
std::unique_ptr<Font> create_font(idstring name, const std::string& fonts_directory);

// The engine's default font "korvel", made outside the cache: the ".abc" of
// that name in "/data/fonts/", else its ".fnt"; null when neither exists.
std::unique_ptr<Font> create_default_font();

} // namespace kvl
