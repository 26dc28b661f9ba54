#include "animation/data/tracks.h"

#include <cstring>

namespace tracks_detail {

template <class Track>
void cut_sampled_track(Track& track, float start, float end) {
    using Key = typename Track::KeyType;
    decltype(Key::value) at_start{};
    decltype(Key::value) at_end{};
    track.evaluate(at_start, start);
    track.evaluate(at_end, end);

    Key* keys = track.keys.data();
    int32_t n = static_cast<int32_t>(track.keys.count());
    int32_t i = 0;
    while (i < n) {
        // Before the start and not the last key before it, or after the end
        // and not the first key after it.
        const bool before = start > keys[i].time && i + 1 < n && start >= keys[i + 1].time;
        const bool after = keys[i].time > end && i > 0 && keys[i - 1].time >= end;
        if (before || after) {
            std::memmove(static_cast<void*>(keys + i), keys + i + 1, sizeof(Key) * static_cast<size_t>(n - i - 1));
            --n;
        } else {
            ++i;
        }
    }
    const float span = end - start;
    for (i = 0; i < n; ++i) {
        const float time = keys[i].time - start;
        if (time < 0.0f) {
            keys[i].time = 0.0f;
            keys[i].value = at_start;
        } else if (time > span) {
            keys[i].time = span;
            keys[i].value = at_end;
        } else {
            keys[i].time = time;
        }
    }
    track.keys.truncate(static_cast<uint32_t>(n));
}

template <class Track, class Base>
Base* clone_keyed_track(const Base& source, kvl::BlockArena& arena) {
    const auto* typed = dynamic_cast<const Track*>(&source);
    if (typed == nullptr)
        return nullptr;
    Track* copy = create_track<Track>(arena);
    copy->keys.allocate(typed->keys.count(), arena);
    if (typed->keys.count() > 0)
        std::memcpy(static_cast<void*>(copy->keys.data()), typed->keys.data(),
                    sizeof(typename Track::KeyType) * typed->keys.count());
    return copy;
}

} // namespace tracks_detail

void SampledPositionData::cut(float start, float end) { tracks_detail::cut_sampled_track(*this, start, end); }

void SampledRotationData::cut(float start, float end) { tracks_detail::cut_sampled_track(*this, start, end); }

PositionData* clone_position_track(const PositionData& track, uint32_t type_id, kvl::BlockArena& arena) {
    switch (type_id) {
    case SampledPositionData::TYPE_ID: return tracks_detail::clone_keyed_track<SampledPositionData>(track, arena);
    case HermitePositionData::TYPE_ID: return tracks_detail::clone_keyed_track<HermitePositionData>(track, arena);
    case PackedHermitePositionData::TYPE_ID:
        return tracks_detail::clone_keyed_track<PackedHermitePositionData>(track, arena);
    default: return nullptr;
    }
}

RotationData* clone_rotation_track(const RotationData& track, uint32_t type_id, kvl::BlockArena& arena) {
    switch (type_id) {
    case SampledRotationData::TYPE_ID: return tracks_detail::clone_keyed_track<SampledRotationData>(track, arena);
    case HermiteRotationData::TYPE_ID: return tracks_detail::clone_keyed_track<HermiteRotationData>(track, arena);
    case PackedHermiteRotationData::TYPE_ID:
        return tracks_detail::clone_keyed_track<PackedHermiteRotationData>(track, arena);
    default: return nullptr;
    }
}

bool is_position_track_id(uint32_t type_id) {
    return type_id == SampledPositionData::TYPE_ID || type_id == HermitePositionData::TYPE_ID ||
           type_id == PackedHermitePositionData::TYPE_ID;
}

bool is_rotation_track_id(uint32_t type_id) {
    return type_id == SampledRotationData::TYPE_ID || type_id == HermiteRotationData::TYPE_ID ||
           type_id == PackedHermiteRotationData::TYPE_ID;
}
