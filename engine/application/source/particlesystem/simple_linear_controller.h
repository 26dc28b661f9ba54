#pragma once
// A curve of at most four (time, value) keys that operators read from their
// elements: the keys sorted by time in four slots, unused slots repeating the
// last key, and a loop flag after them.
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/vector2.h"
#include "korvelx/utility/maths/vector3.h"

#include <algorithm>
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

    Key _keys[S];
    bool loop = false;
};

using FloatLinearController = SimpleLinearController<float>;
using Vector2LinearController = SimpleLinearController<kvl::Vector2>;
using Vector3LinearController = SimpleLinearController<kvl::Vector3>;

} // namespace effects_tng
