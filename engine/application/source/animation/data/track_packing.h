#pragma once
// Hermite tracks turned into their packed kinds, in the arena of the
// animation being compressed.
#include "animation/data/tracks.h"

// The packed copy, or the Hermite track itself when a key value is not finite
// or lies outside [PACK_MIN, PACK_MAX].
PositionData* pack_position_track(HermitePositionData& track, kvl::BlockArena& arena);
// Every key is packed; one that fails its check fails the whole track.
PackedHermiteRotationData* pack_rotation_track(const HermiteRotationData& track, kvl::BlockArena& arena);
