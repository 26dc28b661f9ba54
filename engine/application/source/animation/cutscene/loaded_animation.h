#pragma once
// Animations loaded whole for cut scenes and the cutter: a ".blb" file (a
// compressed or a raw image), a ".korvel" object file, or a database entry of
// type "animation_blob" (compiled) or "animation" (object file). Every image
// is checked as a blob before it is used.
#include "animation/data/blob_image.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/archive.h"

#include <memory>
#include <string>

namespace animation {

struct LoadedAnimation {
    std::unique_ptr<kvl::inplace::Blob> image;
    // The checked view of image; it reads image's bytes.
    std::unique_ptr<BlobImage> root;
};

// A checked view of an owned image.
LoadedAnimation adopt_animation_image(std::unique_ptr<kvl::inplace::Blob> image, const std::string& name);

// The archive's animation: a compiled file (compressed or raw image) or an
// object file. The archive is read whole.
LoadedAnimation load_animation_archive(kvl::Archive& archive, bool compiled, const std::string& name);

// Loads by name as above. An unknown name fails "entry.valid()" with
// "Animation not found in database NAME", a file that does not open fails
// "a" with "Could not open file NAME"; both name source.
LoadedAnimation load_named_animation(const std::string& name, const char* source);

} // namespace animation
