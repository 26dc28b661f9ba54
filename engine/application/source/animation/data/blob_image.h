#pragma once
// A loaded animation blob image, read where it lies. The image keeps its
// references as 32-bit offsets from its first byte, resolved when read; the
// class of a track comes from the type id beside it. The reader checks every
// table, track, key array and name against the image before anything is read,
// so a damaged file is refused with an error instead of being trusted.
#include "animation/data/track_keys.h"

#include "korvelx/collections/inplace.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t ANIMATION_BLOB_TAG = 0x0883cc85;

// The stored records after the 16-byte header, all fields 32-bit.
struct BlobImageRoot {
    float length;
    uint32_t bone_count;
    uint32_t bones;
    uint32_t beat_count;
    uint32_t beats;
    uint32_t trigger_count;
    uint32_t triggers;
    uint32_t position_count;
    uint32_t positions;
    uint32_t rotation_count;
    uint32_t rotations;
};

struct BlobImageEvent {
    float time;
    uint32_t name;
};

struct BlobImageTrackRef {
    uint32_t type_id;
    uint32_t track;
};

struct BlobImageTrack {
    uint32_t reserved;
    int32_t count;
    uint32_t keys;
};

static_assert(sizeof(BlobImageRoot) == 44 && sizeof(BlobImageEvent) == 8 && sizeof(BlobImageTrackRef) == 8 &&
                  sizeof(BlobImageTrack) == 12,
              "the image's record sizes");

// A track of a loaded image: its class id and its keys inside the image.
struct PositionTrackView {
    uint32_t type_id = 0;
    const void* keys = nullptr;
    int32_t count = 0;

    // As the track classes evaluate; a track without keys leaves out as it was.
    kvl::Vector3& evaluate(kvl::Vector3& out, float time) const;
    bool is_constant() const { return count == 1; }
};

struct RotationTrackView {
    uint32_t type_id = 0;
    const void* keys = nullptr;
    int32_t count = 0;

    kvl::GQuat& evaluate(kvl::GQuat& out, float time) const;
};

struct BlobEventView {
    float time;
    const char* name;
};

class BlobImage {
public:
    // Checks the native image of size bytes (raising kvl::ErrorWithCStack that
    // names file_name when it is damaged); the bytes must outlive the view.
    BlobImage(const void* image, uint32_t size, const std::string& file_name);
    explicit BlobImage(const kvl::inplace::Blob& blob, const std::string& file_name = "")
        : BlobImage(blob.data(), blob.size(), file_name) {}

    const unsigned char* bytes() const { return _bytes; }
    uint32_t size() const { return _size; }

    float length() const { return _root.length; }
    uint32_t bone_count() const { return _root.bone_count; }
    const char* bone_name(uint32_t bone) const;
    uint32_t beat_count() const { return _root.beat_count; }
    uint32_t trigger_count() const { return _root.trigger_count; }
    BlobEventView beat(uint32_t index) const { return event(_root.beats, index); }
    BlobEventView trigger(uint32_t index) const { return event(_root.triggers, index); }
    PositionTrackView position_track(uint32_t bone) const;
    RotationTrackView rotation_track(uint32_t bone) const;

    // The first bone with exactly this name, or -1.
    int32_t find_bone(std::string_view name) const;

private:
    BlobEventView event(uint32_t table, uint32_t index) const;
    uint32_t word(uint32_t offset) const;
    BlobImageTrack track_record(uint32_t table, uint32_t index, uint32_t& type_id) const;

    const unsigned char* _bytes;
    uint32_t _size;
    BlobImageRoot _root;
};

// Makes the private copy of a native image ready to be written: the header's
// base word 0 and, with swap, every multi-byte field of header, root, tables,
// tracks and keys byte-swapped (step flags and padding untouched). The image
// must have passed the checks of BlobImage.
void prepare_blob_image_for_save(unsigned char* image, bool swap);

// The key record size of a track class, 0 for an unknown id.
uint32_t track_key_size(uint32_t type_id);
