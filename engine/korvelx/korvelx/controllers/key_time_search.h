#pragma once
// The time search every track of timed keys shares: a looping track's time
// folded into its key range, the last bracket found, and the first key at or after a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kvl {

// Whether the last bracket found (two key indices; lower -1 when there is
// none) still holds t, so that the search can be skipped.
template <class Key>
bool cached_bracket_holds(const std::vector<Key>& keys, int32_t lower, int32_t upper, float t) {
    return lower >= 0 && keys[lower].time <= t && t <= keys[upper].time;
}

// Outside [start, end] a looping track reads at t folded into the key range
// from the first key's time; a range too short to fold holds the first key.
// Other times, and every time of a track that does not loop, stand as they are.
inline float looped_key_time(float t, bool loop, float first_time, float start, float end) {
    if (!loop || !(t < start || t > end))
        return t;
    const float range = end - start;
    if (range > 0.00001f) {
        float r = std::fmod(t - first_time, range);
        if (r < 0.0f)
            r = end + r - start;
        return first_time + r;
    }
    return first_time;
}

// The first key (in ascending time order) whose time is not below t; last when none is.
template <class Iterator>
Iterator first_key_from(Iterator first, Iterator last, float t) {
    return std::lower_bound(first, last, t, [](const auto& key, float time) { return key.time < time; });
}

} // namespace kvl
