#pragma once
// A curve of at most four (time, value) keys that operators read from their
// elements: the keys sorted by time in four slots, unused slots repeating the
// last key, and a loop flag after them.
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace effects_tng {

template <typename T>
class SimpleLinearController {
public:
    static constexpr size_t S = 4;

    struct Key {
        float time = 0.0f;
        T value{};
    };

    // Sorts the keys by time (keys of equal time keep their order) and fills
    // the slots; no keys, or more than four, fail.
    void set_keys(std::vector<Key> keys) {
        KVL_CHECK_MSG(keys.size() != 0, "No keys supplied for simple linear controller");
        KVL_CHECK_MSG(keys.size() <= S, "Too many keys for simple linear controller");
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
        for (size_t i = 0; i < S; ++i)
            _keys[i] = keys[std::min(i, keys.size() - 1)];
    }

    const Key& key(size_t i) const { return _keys[i]; }

    // The value at time t: the first key's before it, the last key's after
    // it, a straight line between neighbours. A looped curve first folds t
    // into [first time, last time] by whole periods.
    T evaluate(float t) const {
        const float period = _keys[S - 1].time - _keys[0].time;
        if (loop && period > 0.0f) {
            if (t < _keys[0].time)
                t += (std::trunc((_keys[0].time - t) / period) + 1.0f) * period;
            else if (t > _keys[S - 1].time)
                t -= (std::trunc((t - _keys[S - 1].time) / period) + 1.0f) * period;
        }
        size_t i = 0;
        while (i < S && !(_keys[i].time > t))
            ++i;
        if (i == S)
            return _keys[S - 1].value;
        if (i == 0)
            return _keys[0].value;
        // Padding repeats the last key's time, so the span here is never 0.
        const Key& a = _keys[i - 1];
        const Key& b = _keys[i];
        return a.value + (b.value - a.value) * ((t - a.time) / (b.time - a.time));
    }

    Key _keys[S];
    bool loop = false;
};

using FloatLinearController = SimpleLinearController<float>;
using Vector2LinearController = SimpleLinearController<kvl::Vector2>;
using Vector3LinearController = SimpleLinearController<kvl::Vector3>;

} // namespace effects_tng
