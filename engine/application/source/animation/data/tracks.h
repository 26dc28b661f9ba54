#pragma once
// The keyframe tracks of an animation: one position and one rotation track per
// bone, each a key array in one of three encodings (sampled, Hermite, packed
// Hermite). Tracks never own their keys: tracks and keys live in the arena in
// which an animation is built and go with it, so nothing here is destroyed.
#include "animation/data/track_evaluation.h"
#include "animation/data/track_keys.h"

#include "korvelx/collections/inplace.h"

#include <cstdint>

class PositionData {
public:
    static constexpr uint32_t TYPE_ID = 0x29968716;

    virtual uint32_t type_id() const = 0;
    virtual ~PositionData() = default;
    // The value at time (seconds from the animation's start), clamped to the
    // first and last keys; a track without keys leaves out as it was.
    virtual kvl::Vector3& evaluate(kvl::Vector3& out, float time) const = 0;
    // Exactly one key.
    virtual bool is_constant() const = 0;
};

class RotationData {
public:
    static constexpr uint32_t TYPE_ID = 0x538030dd;

    virtual uint32_t type_id() const = 0;
    virtual ~RotationData() = default;
    virtual kvl::GQuat& evaluate(kvl::GQuat& out, float time) const = 0;
    // Rotation tracks never report themselves constant.
    virtual bool is_constant() const { return false; }
};

template <class Key, uint32_t ID>
class PositionTrack : public PositionData {
public:
    static constexpr uint32_t TYPE_ID = ID;
    using KeyType = Key;

    uint32_t type_id() const override { return ID; }
    kvl::Vector3& evaluate(kvl::Vector3& out, float time) const override {
        return evaluate_keys(keys.data(), static_cast<int32_t>(keys.count()), out, time);
    }
    bool is_constant() const override { return keys.count() == 1; }

    kvl::inplace::Array<Key> keys;
};

template <class Key, uint32_t ID>
class RotationTrack : public RotationData {
public:
    static constexpr uint32_t TYPE_ID = ID;
    using KeyType = Key;

    uint32_t type_id() const override { return ID; }
    kvl::GQuat& evaluate(kvl::GQuat& out, float time) const override {
        return evaluate_keys(keys.data(), static_cast<int32_t>(keys.count()), out, time);
    }

    kvl::inplace::Array<Key> keys;
};

class SampledPositionData final : public PositionTrack<SampledPositionKey, 0x1196cfb2> {
public:
    // Keeps [start, end] of the track, moved to begin at 0; the keys keep
    // their storage and only their count shrinks.
    void cut(float start, float end);
};

class SampledRotationData final : public RotationTrack<SampledRotationKey, 0xe91a69ba> {
public:
    void cut(float start, float end);
};

class HermitePositionData final : public PositionTrack<HermitePositionKey, 0x9d3de40d> {};
class HermiteRotationData final : public RotationTrack<HermiteRotationKey, 0x9dfb92b6> {};
class PackedHermitePositionData final : public PositionTrack<PackedPositionKey, 0x1dc686e0> {};
class PackedHermiteRotationData final : public RotationTrack<PackedRotationKey, 0x96ecb85c> {};

// A new track of the class in the arena, without keys.
template <class Track>
Track* create_track(kvl::BlockArena& arena) {
    return ::new (arena.allocate(sizeof(Track), alignof(Track))) Track();
}

// A copy of the track and its keys in the arena when the track is of the class
// that type_id names (one of the three of its kind); otherwise null.
PositionData* clone_position_track(const PositionData& track, uint32_t type_id, kvl::BlockArena& arena);
RotationData* clone_rotation_track(const RotationData& track, uint32_t type_id, kvl::BlockArena& arena);

// Whether the id names one of the three classes of the kind.
bool is_position_track_id(uint32_t type_id);
bool is_rotation_track_id(uint32_t type_id);
