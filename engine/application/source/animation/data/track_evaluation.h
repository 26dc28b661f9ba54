#pragma once
// The value of a key array at a time, for every key record: the bracket is
// found by a binary search (no cache, so any thread may read); sampled keys
// are interpolated linearly or by slerp, Hermite keys by a Catmull-Rom
// spline. An empty array leaves the output as it was.
#include "animation/data/track_keys.h"

#include <cstdint>

struct KeyBracket {
    int32_t k0;
    int32_t k1;
};

// The keys around time: (lo, lo) before or at the first key, (hi, hi) at or
// after the last, else the last key at most time and the one after it.
template <class Key>
KeyBracket find_key_bracket(const Key* keys, int32_t count, float time) {
    int32_t lo = 0;
    int32_t hi = count - 1;
    if (count >= 3) {
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            if (time >= keys[mid].time)
                lo = mid;
            else
                hi = mid;
        }
    }
    if (time <= keys[lo].time)
        return {lo, lo};
    if (time >= keys[hi].time)
        return {hi, hi};
    return {lo, hi};
}

kvl::Vector3& evaluate_keys(const SampledPositionKey* keys, int32_t count, kvl::Vector3& out, float time);
kvl::GQuat& evaluate_keys(const SampledRotationKey* keys, int32_t count, kvl::GQuat& out, float time);
kvl::Vector3& evaluate_keys(const HermitePositionKey* keys, int32_t count, kvl::Vector3& out, float time);
kvl::GQuat& evaluate_keys(const HermiteRotationKey* keys, int32_t count, kvl::GQuat& out, float time);
kvl::Vector3& evaluate_keys(const PackedPositionKey* keys, int32_t count, kvl::Vector3& out, float time);
kvl::GQuat& evaluate_keys(const PackedRotationKey* keys, int32_t count, kvl::GQuat& out, float time);
