#include "animation/data/animation_blob.h"

#include "animation/data/blob_image.h"

#include <cstring>

namespace animation_blob_detail {

void copy_events(kvl::inplace::Array<BlobEvent>& target, const kvl::inplace::Array<BlobEvent>& source,
                 kvl::BlockArena& arena) {
    target.allocate(source.count(), arena);
    for (uint32_t i = 0; i < source.count(); ++i) {
        target[i].time = source[i].time;
        target[i].name = arena.intern_string(source[i].name ? source[i].name : "");
    }
}

// The buffer image's offset of an address inside it.
uint32_t offset_in(const kvl::inplace::Buffer& buffer, const void* at) {
    return static_cast<uint32_t>(static_cast<const unsigned char*>(at) - buffer.start());
}

void put_word(void* at, uint32_t value) { std::memcpy(at, &value, 4); }

// A table of count records in the buffer; its count and offset go to the root.
unsigned char* buffer_table(kvl::inplace::Buffer& buffer, uint32_t count, uint32_t record_size, void* count_word) {
    auto* table = static_cast<unsigned char*>(buffer.allocate(size_t{count} * record_size, 4));
    put_word(count_word, count);
    put_word(static_cast<unsigned char*>(count_word) + 4, offset_in(buffer, table));
    return table;
}

void buffer_events(kvl::inplace::Buffer& buffer, const kvl::inplace::Array<BlobEvent>& events, void* count_word) {
    unsigned char* table = buffer_table(buffer, events.count(), sizeof(BlobImageEvent), count_word);
    for (uint32_t i = 0; i < events.count(); ++i) {
        const BlobImageEvent event{events[i].time,
                                   offset_in(buffer, buffer.intern_string(events[i].name ? events[i].name : ""))};
        std::memcpy(table + 8 * i, &event, sizeof(event));
    }
}

// The track record directly followed by its keys; the offset of the record.
template <class Track>
uint32_t buffer_track(kvl::inplace::Buffer& buffer, const Track& track) {
    auto* record = static_cast<unsigned char*>(buffer.allocate(sizeof(BlobImageTrack), 4));
    const size_t bytes = sizeof(typename Track::KeyType) * track.keys.count();
    auto* keys = static_cast<unsigned char*>(buffer.allocate(bytes, 4));
    if (bytes > 0)
        std::memcpy(keys, track.keys.data(), bytes);
    const BlobImageTrack stored{0, static_cast<int32_t>(track.keys.count()), offset_in(buffer, keys)};
    std::memcpy(record, &stored, sizeof(stored));
    return offset_in(buffer, record);
}

// A track cloned into the buffer by its type id; 0 (no track) for another id.
uint32_t buffer_clone_track(kvl::inplace::Buffer& buffer, const TrackRef& ref) {
    if (ref.track == nullptr)
        return 0;
    switch (ref.type_id) {
    case SampledPositionData::TYPE_ID:
        return buffer_track(buffer, static_cast<const SampledPositionData&>(*ref.position()));
    case HermitePositionData::TYPE_ID:
        return buffer_track(buffer, static_cast<const HermitePositionData&>(*ref.position()));
    case PackedHermitePositionData::TYPE_ID:
        return buffer_track(buffer, static_cast<const PackedHermitePositionData&>(*ref.position()));
    case SampledRotationData::TYPE_ID:
        return buffer_track(buffer, static_cast<const SampledRotationData&>(*ref.rotation()));
    case HermiteRotationData::TYPE_ID:
        return buffer_track(buffer, static_cast<const HermiteRotationData&>(*ref.rotation()));
    case PackedHermiteRotationData::TYPE_ID:
        return buffer_track(buffer, static_cast<const PackedHermiteRotationData&>(*ref.rotation()));
    default: return 0;
    }
}

void buffer_tracks(kvl::inplace::Buffer& buffer, const kvl::inplace::Array<TrackRef>& tracks, void* count_word) {
    const uint32_t table = offset_in(buffer, buffer_table(buffer, tracks.count(), sizeof(BlobImageTrackRef), count_word));
    for (uint32_t i = 0; i < tracks.count(); ++i) {
        // The buffer's memory does not move, but a table pointer is not kept
        // across allocations all the same: offsets are.
        const BlobImageTrackRef ref{tracks[i].type_id, buffer_clone_track(buffer, tracks[i])};
        std::memcpy(const_cast<unsigned char*>(buffer.start()) + table + 8 * i, &ref, sizeof(ref));
    }
}

template <class Track>
Track* arena_track_from_image(const void* keys, int32_t count, kvl::BlockArena& arena) {
    Track* track = create_track<Track>(arena);
    track->keys.allocate(static_cast<uint32_t>(count), arena);
    if (count > 0)
        std::memcpy(static_cast<void*>(track->keys.data()), keys,
                    sizeof(typename Track::KeyType) * static_cast<size_t>(count));
    return track;
}

PositionData* arena_position_track(const PositionTrackView& view, kvl::BlockArena& arena) {
    switch (view.type_id) {
    case SampledPositionData::TYPE_ID:
        return arena_track_from_image<SampledPositionData>(view.keys, view.count, arena);
    case HermitePositionData::TYPE_ID:
        return arena_track_from_image<HermitePositionData>(view.keys, view.count, arena);
    case PackedHermitePositionData::TYPE_ID:
        return arena_track_from_image<PackedHermitePositionData>(view.keys, view.count, arena);
    default: return nullptr;
    }
}

RotationData* arena_rotation_track(const RotationTrackView& view, kvl::BlockArena& arena) {
    switch (view.type_id) {
    case SampledRotationData::TYPE_ID:
        return arena_track_from_image<SampledRotationData>(view.keys, view.count, arena);
    case HermiteRotationData::TYPE_ID:
        return arena_track_from_image<HermiteRotationData>(view.keys, view.count, arena);
    case PackedHermiteRotationData::TYPE_ID:
        return arena_track_from_image<PackedHermiteRotationData>(view.keys, view.count, arena);
    default: return nullptr;
    }
}

} // namespace animation_blob_detail

AnimationBlob* AnimationBlob::create(kvl::BlockArena& arena) {
    return ::new (arena.allocate(sizeof(AnimationBlob), alignof(AnimationBlob))) AnimationBlob();
}

void AnimationBlob::copy(const AnimationBlob& source, kvl::BlockArena& arena) {
    namespace detail = animation_blob_detail;
    length = source.length;
    bones.allocate(source.bones.count(), arena);
    for (uint32_t i = 0; i < source.bones.count(); ++i)
        bones[i] = arena.intern_string(source.bones[i] ? source.bones[i] : "");
    detail::copy_events(beats, source.beats, arena);
    detail::copy_events(triggers, source.triggers, arena);
    _positions.allocate(source._positions.count(), arena);
    for (uint32_t i = 0; i < source._positions.count(); ++i) {
        const TrackRef& from = source._positions[i];
        _positions[i].type_id = from.type_id;
        if (from.track)
            _positions[i].track = clone_position_track(*from.position(), from.type_id, arena);
    }
    _rotations.allocate(source._rotations.count(), arena);
    for (uint32_t i = 0; i < source._rotations.count(); ++i) {
        const TrackRef& from = source._rotations[i];
        _rotations[i].type_id = from.type_id;
        if (from.track)
            _rotations[i].track = clone_rotation_track(*from.rotation(), from.type_id, arena);
    }
}

void AnimationBlob::copy(const AnimationBlob& source, kvl::inplace::Buffer& buffer) {
    namespace detail = animation_blob_detail;
    auto* root = static_cast<unsigned char*>(buffer.allocate(sizeof(BlobImageRoot), 4));
    std::memcpy(root, &source.length, 4);
    unsigned char* bone_table = detail::buffer_table(buffer, source.bones.count(), 4, root + 4);
    const uint32_t bone_offset = detail::offset_in(buffer, bone_table);
    for (uint32_t i = 0; i < source.bones.count(); ++i) {
        const char* name = buffer.intern_string(source.bones[i] ? source.bones[i] : "");
        detail::put_word(const_cast<unsigned char*>(buffer.start()) + bone_offset + 4 * i,
                         detail::offset_in(buffer, name));
    }
    detail::buffer_events(buffer, source.beats, root + 12);
    detail::buffer_events(buffer, source.triggers, root + 20);
    detail::buffer_tracks(buffer, source._positions, root + 28);
    detail::buffer_tracks(buffer, source._rotations, root + 36);
}

AnimationBlob* AnimationBlob::from_image(const BlobImage& image, kvl::BlockArena& arena) {
    namespace detail = animation_blob_detail;
    AnimationBlob* root = create(arena);
    root->length = image.length();
    const uint32_t bones = image.bone_count();
    root->bones.allocate(bones, arena);
    for (uint32_t i = 0; i < bones; ++i)
        root->bones[i] = arena.intern_string(image.bone_name(i));
    root->beats.allocate(image.beat_count(), arena);
    for (uint32_t i = 0; i < image.beat_count(); ++i)
        root->beats[i] = {image.beat(i).time, arena.intern_string(image.beat(i).name)};
    root->triggers.allocate(image.trigger_count(), arena);
    for (uint32_t i = 0; i < image.trigger_count(); ++i)
        root->triggers[i] = {image.trigger(i).time, arena.intern_string(image.trigger(i).name)};
    root->_positions.allocate(bones, arena);
    root->_rotations.allocate(bones, arena);
    for (uint32_t i = 0; i < bones; ++i) {
        root->_positions[i].set(detail::arena_position_track(image.position_track(i), arena));
        root->_rotations[i].set(detail::arena_rotation_track(image.rotation_track(i), arena));
    }
    return root;
}

int32_t AnimationBlob::find_bone(std::string_view name) const {
    for (uint32_t i = 0; i < bones.count(); ++i)
        if (bones[i] != nullptr && name == bones[i])
            return static_cast<int32_t>(i);
    return -1;
}

void set_blob_image_base(void* image) {
    auto* header = static_cast<kvl::inplace::Header*>(image);
    header->base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image));
}

std::unique_ptr<kvl::inplace::Blob> make_blob_image(const AnimationBlob& animation, const kvl::BlockArena& arena) {
    size_t capacity = 0;
    for (const kvl::BlockArena::Block& block : arena.blocks())
        capacity += block.size;
    kvl::inplace::Buffer buffer(ANIMATION_BLOB_TAG, 0, static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX)));
    AnimationBlob::copy(animation, buffer);
    const uint32_t used = buffer.header()->size;
    void* image = ::operator new(used);
    std::memcpy(image, buffer.start(), used);
    auto blob = std::make_unique<kvl::inplace::Blob>(image, used, true);
    set_blob_image_base(image);
    return blob;
}
