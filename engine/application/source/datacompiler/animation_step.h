#pragma once
// The animation step of the data compiler: animation object files become
// the compressed animation blobs that the game loads, reduced by the
// animation cutter as their "animation_compression.xml" asks.
#include <string>

namespace kvl {
class FileSystem;
}

namespace datacompiler {

class Context;

// The settings file of an animation source: the same-name ".xml" beside it,
// else the nearest "animation_compression.xml" in its directory or one above,
// never one at the compiler's root. When none exists, the last path tried.
std::string animation_settings_path(kvl::FileSystem& files, const std::string& source);

// Compiles one animation source into its blob, unless the blob is newer than
// the source and its settings file. A settings file with an element other
// than "bone", or a bone without a name, ends the run; a source or a
// tolerance that cannot be used is an ERR line naming the file, and the
// animation is skipped.
void compile_animation(const std::string& source, Context& context);

// Installs compile_animation as the animation step, keeping the other steps.
void install_animation_step();

} // namespace datacompiler
