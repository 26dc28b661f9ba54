#include "animation/data/track_packing.h"

#include "animation/data/key_packing.h"

#include <cmath>

PositionData* pack_position_track(HermitePositionData& track, kvl::BlockArena& arena) {
    for (const HermitePositionKey& key : track.keys)
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(key.value[i]) || key.value[i] < PACK_MIN || key.value[i] > PACK_MAX)
                return &track;
    auto* packed = create_track<PackedHermitePositionData>(arena);
    packed->keys.allocate(track.keys.count(), arena);
    for (uint32_t i = 0; i < track.keys.count(); ++i) {
        packed->keys[i].time = track.keys[i].time;
        pack_position(track.keys[i].value, packed->keys[i].value);
    }
    return packed;
}

PackedHermiteRotationData* pack_rotation_track(const HermiteRotationData& track, kvl::BlockArena& arena) {
    auto* packed = create_track<PackedHermiteRotationData>(arena);
    packed->keys.allocate(track.keys.count(), arena);
    for (uint32_t i = 0; i < track.keys.count(); ++i) {
        packed->keys[i].time = track.keys[i].time;
        packed->keys[i].value = pack_rotation(track.keys[i].value);
    }
    return packed;
}
