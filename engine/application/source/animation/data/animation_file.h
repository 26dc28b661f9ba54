#pragma once
// Animation files: the animation content of engine object files turned into a
// blob image, and compiled animation files (".blb": a zlib stream of a native
// or byte-swapped image followed by the image's size, little-endian).
#include "korvelx/collections/inplace.h"
#include "korvelx/utility/files/archive.h"

#include <cstdint>
#include <memory>
#include <string>

// The most bytes an image may claim, whatever its compressed length.
constexpr uint32_t MAX_ANIMATION_IMAGE_BYTES = 256u << 20;
// zlib never expands more than about 1032 to 1: a larger claim is damage.
constexpr uint32_t MAX_ANIMATION_INFLATE_RATIO = 1032;

class AnimationFile {
public:
    // Reads every object of the open object file and closes it. Bones are the
    // scene objects, their first controller the position and their second
    // the rotation; a bone without a usable controller keeps its rest pose.
    static std::unique_ptr<kvl::inplace::Blob> from_object_file(kvl::Archive& archive);
};

// The checked image of a ".blb" file read whole; file_name names it in errors.
std::unique_ptr<kvl::inplace::Blob> load_compressed_blob(const void* bytes, uint32_t length,
                                                         const std::string& file_name);

// As load_compressed_blob, but a file that is itself a sound image (its tags
// and size word match) is copied rather than inflated.
std::unique_ptr<kvl::inplace::Blob> load_blob_or_image(const void* bytes, uint32_t length,
                                                       const std::string& file_name);

// Writes the image as a ".blb" file: native, or byte-swapped for a machine of
// the other byte order.
void save_blob(const kvl::inplace::Blob& animation, kvl::Archive& archive, bool swap);
