#pragma once
// An animation while it is built or edited: the root and its tables live in a
// block arena and refer to each other by address. A finished animation is
// copied into an in-place buffer, which lays it out as the stored image.
#include "animation/data/tracks.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/memory/block_arena.h"

#include <cstdint>
#include <memory>
#include <string_view>

class BlobImage;

// Every animation is built in an arena of this block size.
constexpr size_t ANIMATION_ARENA_BLOCK_SIZE = 16384;

struct BlobEvent {
    float time = 0.0f;
    const char* name = nullptr;
};

// A track and the id of its class; the id alone tells the class.
struct TrackRef {
    uint32_t type_id = 0;
    void* track = nullptr;

    PositionData* position() const { return static_cast<PositionData*>(track); }
    RotationData* rotation() const { return static_cast<RotationData*>(track); }
    void set(PositionData* position) {
        type_id = position ? position->type_id() : 0;
        track = position;
    }
    void set(RotationData* rotation) {
        type_id = rotation ? rotation->type_id() : 0;
        track = rotation;
    }
};

struct AnimationBlob {
    float length = 0.0f;
    kvl::inplace::Array<const char*> bones;
    kvl::inplace::Array<BlobEvent> beats;
    kvl::inplace::Array<BlobEvent> triggers;
    // Per bone, in bone order.
    kvl::inplace::Array<TrackRef> _positions;
    kvl::inplace::Array<TrackRef> _rotations;

    // An empty root in the arena.
    static AnimationBlob* create(kvl::BlockArena& arena);
    // Copies source into this empty root: texts stored again in the arena,
    // tracks cloned by their type ids.
    void copy(const AnimationBlob& source, kvl::BlockArena& arena);
    // Writes source as the image's root and everything it refers to after the
    // buffer's header, in the stored order.
    static void copy(const AnimationBlob& source, kvl::inplace::Buffer& buffer);
    // An editable copy of a loaded image in the arena.
    static AnimationBlob* from_image(const BlobImage& image, kvl::BlockArena& arena);

    // The first bone with exactly this name, or -1.
    int32_t find_bone(std::string_view name) const;
};

// The finished image of an animation built in an arena: a buffer of the
// arena's capacity is filled and its used bytes copied into an owned block
// whose header's base word holds the block's address.
std::unique_ptr<kvl::inplace::Blob> make_blob_image(const AnimationBlob& animation, const kvl::BlockArena& arena);

// Writes the base word of an image as the buffer does: the low 32 bits of the
// image's address.
void set_blob_image_base(void* image);
