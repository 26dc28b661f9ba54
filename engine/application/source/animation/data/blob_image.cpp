#include "animation/data/blob_image.h"

#include "animation/data/track_evaluation.h"
#include "animation/data/tracks.h"

#include "korvelx/utility/error.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace blob_image_detail {

const char* const source = "engine/application/source/animation/animationdata";

uint32_t read_word(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void swap_word(unsigned char* at) {
    std::swap(at[0], at[3]);
    std::swap(at[1], at[2]);
}

void swap_half(unsigned char* at) { std::swap(at[0], at[1]); }

// Whether count records of size bytes at offset lie inside the image after
// the header, aligned to 4.
bool range_inside(uint32_t size, uint32_t offset, uint64_t count, uint64_t record_size) {
    return offset % 4 == 0 && offset >= sizeof(kvl::inplace::Header) && offset + count * record_size <= size;
}

// Whether a text starts at offset and ends with its zero inside the image.
bool name_inside(const unsigned char* bytes, uint32_t size, uint32_t offset) {
    return offset >= sizeof(kvl::inplace::Header) && offset < size &&
           std::memchr(bytes + offset, 0, size - offset) != nullptr;
}

} // namespace blob_image_detail

uint32_t track_key_size(uint32_t type_id) {
    switch (type_id) {
    case SampledPositionData::TYPE_ID: return sizeof(SampledPositionKey);
    case SampledRotationData::TYPE_ID: return sizeof(SampledRotationKey);
    case HermitePositionData::TYPE_ID: return sizeof(HermitePositionKey);
    case HermiteRotationData::TYPE_ID: return sizeof(HermiteRotationKey);
    case PackedHermitePositionData::TYPE_ID: return sizeof(PackedPositionKey);
    case PackedHermiteRotationData::TYPE_ID: return sizeof(PackedRotationKey);
    default: return 0;
    }
}

BlobImage::BlobImage(const void* image, uint32_t size, const std::string& file_name)
    : _bytes(static_cast<const unsigned char*>(image)), _size(size) {
    namespace detail = blob_image_detail;
    auto require = [&file_name](bool sound, int line, const char* expression, const std::string& what) {
        if (!sound)
            kvl::throw_check_failure(detail::source, line, expression,
                                     "[AnimationFile] Damaged animation blob " + file_name + ": " + what);
    };
    require(size >= sizeof(kvl::inplace::Header), __LINE__, "size >= sizeof(Header)", "shorter than its header");
    kvl::inplace::Header header;
    std::memcpy(&header, _bytes, sizeof(header));
    require(header.tag1 == ANIMATION_BLOB_TAG && header.tag2 == 0, __LINE__, "tag1 == 0x0883cc85 && tag2 == 0",
            "not an animation blob");
    require(header.size == size, __LINE__, "header.size == size", "its size word is not its length");
    require(size >= sizeof(kvl::inplace::Header) + sizeof(BlobImageRoot), __LINE__, "size >= 60",
            "shorter than its root");
    std::memcpy(&_root, _bytes + sizeof(kvl::inplace::Header), sizeof(_root));
    // Phases divide by the length: a NaN or negative one cannot be played.
    require(std::isfinite(_root.length) && _root.length >= 0.0f, __LINE__, "isfinite(length) && length >= 0",
            "its length is not a finite time");

    const uint32_t bones = _root.bone_count;
    require(detail::range_inside(size, _root.bones, bones, 4), __LINE__, "bones inside", "bone table outside");
    for (uint32_t i = 0; i < bones; ++i)
        require(detail::name_inside(_bytes, size, detail::read_word(_bytes + _root.bones + 4 * i)), __LINE__,
                "name inside", "bone name outside");
    for (const auto& [count, table] : {std::pair{_root.beat_count, _root.beats}, {_root.trigger_count, _root.triggers}}) {
        require(detail::range_inside(size, table, count, sizeof(BlobImageEvent)), __LINE__, "events inside",
                "event table outside");
        for (uint32_t i = 0; i < count; ++i)
            require(detail::name_inside(_bytes, size, detail::read_word(_bytes + table + 8 * i + 4)), __LINE__,
                    "name inside", "event name outside");
    }
    require(_root.position_count == bones && _root.rotation_count == bones, __LINE__,
            "position_count == bones && rotation_count == bones", "track counts differ from the bone count");
    for (const bool positions : {true, false}) {
        const uint32_t table = positions ? _root.positions : _root.rotations;
        require(detail::range_inside(size, table, bones, sizeof(BlobImageTrackRef)), __LINE__, "tracks inside",
                "track table outside");
        for (uint32_t i = 0; i < bones; ++i) {
            BlobImageTrackRef ref;
            std::memcpy(&ref, _bytes + table + 8 * i, sizeof(ref));
            require(positions ? is_position_track_id(ref.type_id) : is_rotation_track_id(ref.type_id), __LINE__,
                    "known track type id", "unknown track type id");
            require(detail::range_inside(size, ref.track, 1, sizeof(BlobImageTrack)), __LINE__, "track inside",
                    "track outside");
            BlobImageTrack track;
            std::memcpy(&track, _bytes + ref.track, sizeof(track));
            require(track.count >= 0, __LINE__, "count >= 0", "negative key count");
            require(detail::range_inside(size, track.keys, static_cast<uint32_t>(track.count),
                                         track_key_size(ref.type_id)),
                    __LINE__, "keys inside", "keys outside");
            // The key search assumes ascending times; every key class starts with its time.
            const uint32_t key_size = track_key_size(ref.type_id);
            float previous = -std::numeric_limits<float>::infinity();
            for (int32_t k = 0; k < track.count; ++k) {
                float time;
                std::memcpy(&time, _bytes + track.keys + static_cast<size_t>(k) * key_size, 4);
                require(std::isfinite(time) && time >= previous, __LINE__, "keys in time order",
                        "key times out of order");
                previous = time;
            }
        }
    }
}

uint32_t BlobImage::word(uint32_t offset) const { return blob_image_detail::read_word(_bytes + offset); }

const char* BlobImage::bone_name(uint32_t bone) const {
    return reinterpret_cast<const char*>(_bytes + word(_root.bones + 4 * bone));
}

BlobEventView BlobImage::event(uint32_t table, uint32_t index) const {
    BlobImageEvent event;
    std::memcpy(&event, _bytes + table + 8 * index, sizeof(event));
    return {event.time, reinterpret_cast<const char*>(_bytes + event.name)};
}

BlobImageTrack BlobImage::track_record(uint32_t table, uint32_t index, uint32_t& type_id) const {
    BlobImageTrackRef ref;
    std::memcpy(&ref, _bytes + table + 8 * index, sizeof(ref));
    type_id = ref.type_id;
    BlobImageTrack track;
    std::memcpy(&track, _bytes + ref.track, sizeof(track));
    return track;
}

PositionTrackView BlobImage::position_track(uint32_t bone) const {
    PositionTrackView view;
    const BlobImageTrack track = track_record(_root.positions, bone, view.type_id);
    view.keys = _bytes + track.keys;
    view.count = track.count;
    return view;
}

RotationTrackView BlobImage::rotation_track(uint32_t bone) const {
    RotationTrackView view;
    const BlobImageTrack track = track_record(_root.rotations, bone, view.type_id);
    view.keys = _bytes + track.keys;
    view.count = track.count;
    return view;
}

int32_t BlobImage::find_bone(std::string_view name) const {
    for (uint32_t i = 0; i < _root.bone_count; ++i)
        if (name == bone_name(i))
            return static_cast<int32_t>(i);
    return -1;
}

kvl::Vector3& PositionTrackView::evaluate(kvl::Vector3& out, float time) const {
    switch (type_id) {
    case SampledPositionData::TYPE_ID:
        return evaluate_keys(static_cast<const SampledPositionKey*>(keys), count, out, time);
    case HermitePositionData::TYPE_ID:
        return evaluate_keys(static_cast<const HermitePositionKey*>(keys), count, out, time);
    case PackedHermitePositionData::TYPE_ID:
        return evaluate_keys(static_cast<const PackedPositionKey*>(keys), count, out, time);
    default: return out;
    }
}

kvl::GQuat& RotationTrackView::evaluate(kvl::GQuat& out, float time) const {
    switch (type_id) {
    case SampledRotationData::TYPE_ID:
        return evaluate_keys(static_cast<const SampledRotationKey*>(keys), count, out, time);
    case HermiteRotationData::TYPE_ID:
        return evaluate_keys(static_cast<const HermiteRotationKey*>(keys), count, out, time);
    case PackedHermiteRotationData::TYPE_ID:
        return evaluate_keys(static_cast<const PackedRotationKey*>(keys), count, out, time);
    default: return out;
    }
}

namespace blob_image_detail {

// Swaps every multi-byte field of count keys of the class: the words, and the
// three 16-bit values of packed positions; step flags and padding stay.
void swap_keys(unsigned char* keys, uint32_t type_id, uint32_t count) {
    const uint32_t size = track_key_size(type_id);
    for (uint32_t k = 0; k < count; ++k) {
        unsigned char* key = keys + size_t{k} * size;
        switch (type_id) {
        case SampledPositionData::TYPE_ID:
        case HermitePositionData::TYPE_ID:
            for (int w = 0; w < 4; ++w)
                swap_word(key + 4 * w);
            break;
        case SampledRotationData::TYPE_ID:
        case HermiteRotationData::TYPE_ID:
            for (int w = 0; w < 5; ++w)
                swap_word(key + 4 * w);
            break;
        case PackedHermitePositionData::TYPE_ID:
            swap_word(key);
            for (int h = 0; h < 3; ++h)
                swap_half(key + 4 + 2 * h);
            break;
        case PackedHermiteRotationData::TYPE_ID:
            swap_word(key);
            swap_word(key + 4);
            break;
        default: break;
        }
    }
}

} // namespace blob_image_detail

void prepare_blob_image_for_save(unsigned char* image, bool swap) {
    namespace detail = blob_image_detail;
    // Every offset and count is read from the image as it was: in a damaged
    // but checked image records may overlap, and a field swapped earlier in
    // the walk must not steer a later step outside the image.
    kvl::inplace::Header header;
    std::memcpy(&header, image, sizeof(header));
    const std::vector<unsigned char> original(image, image + header.size);
    const unsigned char* before = original.data();
    reinterpret_cast<kvl::inplace::Header*>(image)->prepare_for_save(swap);
    BlobImageRoot fields;
    std::memcpy(&fields, before + sizeof(kvl::inplace::Header), sizeof(fields));
    unsigned char* root = image + sizeof(kvl::inplace::Header);

    for (const auto& [count, table] :
         {std::pair{fields.position_count, fields.positions}, {fields.rotation_count, fields.rotations}}) {
        for (uint32_t i = 0; i < count; ++i) {
            BlobImageTrackRef ref;
            std::memcpy(&ref, before + table + 8 * i, sizeof(ref));
            BlobImageTrack record;
            std::memcpy(&record, before + ref.track, sizeof(record));
            unsigned char* track = image + ref.track;
            std::memset(track, 0, 4);
            if (swap) {
                detail::swap_keys(image + record.keys, ref.type_id, static_cast<uint32_t>(record.count));
                detail::swap_word(track + 4);
                detail::swap_word(track + 8);
            }
        }
    }
    if (!swap)
        return;
    auto swap_table = [image](unsigned char* count_word, uint32_t count, uint32_t table, uint32_t record_words) {
        for (uint32_t i = 0; i < count * record_words; ++i)
            detail::swap_word(image + table + 4 * i);
        detail::swap_word(count_word);
        detail::swap_word(count_word + 4);
    };
    swap_table(root + 4, fields.bone_count, fields.bones, 1);
    swap_table(root + 12, fields.beat_count, fields.beats, 2);
    swap_table(root + 20, fields.trigger_count, fields.triggers, 2);
    swap_table(root + 28, fields.position_count, fields.positions, 2);
    swap_table(root + 36, fields.rotation_count, fields.rotations, 2);
    detail::swap_word(root);
}
