#pragma once
// Compression of sampled tracks: a Hermite track with far fewer keys that
// stays within a tolerance of the samples. Step keys are kept as jumps; the
// worst segment is split at its middle until every segment is within the
// tolerance or shorter than a thirtieth of a second.
#include "animation/data/tracks.h"

#include <vector>

// Position tolerances are centimetres; rotation tolerances the sum of the
// quaternion components' differences (q and -q counted as one rotation).
HermitePositionData* fit_position_track(const SampledPositionData& track, float tolerance, kvl::BlockArena& arena);
HermiteRotationData* fit_rotation_track(const SampledRotationData& track, float tolerance, kvl::BlockArena& arena);

// The largest distance between the sampled track and the candidate keys at
// evenly spaced points strictly inside [a, b]; 0 for a span below 1/30 s.
float segment_error(const SampledPositionData& track, const std::vector<HermitePositionKey>& candidates, float a,
                    float b);
float segment_error(const SampledRotationData& track, const std::vector<HermiteRotationKey>& candidates, float a,
                    float b);
