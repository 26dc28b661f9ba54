#pragma once
// A track of keys in ascending time order and the bracket search over it that
// every keyed controller evaluates through. The last bracket found is kept as
// two key indices (never pointers: set_key and load may move the keys), so that
// slowly advancing times cost two comparisons instead of a binary search.
#include "korvelx/controllers/interpolation.h"
#include "korvelx/controllers/key_time_search.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/utility/files/archive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kvl {

// A key: its time, then its value part (for Bezier keys the value and both
// slopes or controls). Keys are packed floats, as in the records.
template <typename V>
struct Key {
    float time = 0.0f;
    V value{};
};

using FloatKey = Key<float>;
using Vector2Key = Key<Vector2>;
using Vector3Key = Key<Vector3>;
using QuatKey = Key<GQuat>;
using BezierFloatKey = Key<BezierValue<float>>;
using BezierVector3Key = Key<BezierValue<Vector3>>;
using BezierQuatKey = Key<BezierValue<GQuat>>;

template <typename K>
class KeyTrack {
public:
    using KeyType = K;
    using Value = decltype(K::value);
    static constexpr uint32_t VALUE_FLOATS = sizeof(Value) / sizeof(float);
    static constexpr uint32_t KEY_BYTES = 4 * (1 + VALUE_FLOATS);
    static_assert(sizeof(K) == KEY_BYTES && std::is_trivially_copyable_v<K>, "keys are packed floats");

    // The looping range and flag; set by loading and, for the range, by set_key.
    float start = 0.0f;
    float end = 0.0f;
    bool loop = false;

    // The bracket of time t: the values of its lower and upper keys, the
    // position of t in it (0 to 1) and its length. False, with the outputs
    // untouched, for a track that yields nothing.
    bool find_keys(float t, Value& lower, Value& upper, float* fraction = nullptr, float* interval = nullptr);

    // Inserts a key at time t, or replaces the value of the key at exactly t,
    // and widens the range to take t.
    void set_key(float t, const Value& value);

    // The record: u32 flags (loop << 1 | empty), f32 start, f32 end, u32 count, keys.
    void load(Archive& archive);
    void save(Archive& archive) const;

    bool empty() const { return _empty; }
    const std::vector<K>& keys() const { return _keys; }

private:
    bool bracket(uint32_t lower, uint32_t upper, float lower_time, float upper_time, float t, Value& lower_value,
                 Value& upper_value, float* fraction, float* interval);

    bool _empty = true;
    int32_t _cached_lower = -1;
    int32_t _cached_upper = -1;
    std::vector<K> _keys;
};

template <typename K>
bool KeyTrack<K>::bracket(uint32_t lower, uint32_t upper, float lower_time, float upper_time, float t,
                          Value& lower_value, Value& upper_value, float* fraction, float* interval) {
    lower_value = _keys[lower].value;
    upper_value = _keys[upper].value;
    const float length = upper_time - lower_time;
    if (interval)
        *interval = length;
    if (fraction)
        *fraction = length > 1e-6f ? (t - lower_time) / length : 0.0f;
    _cached_lower = static_cast<int32_t>(lower);
    _cached_upper = static_cast<int32_t>(upper);
    return true;
}

template <typename K>
bool KeyTrack<K>::find_keys(float t, Value& lower, Value& upper, float* fraction, float* interval) {
    // A record may clear the empty flag yet carry no keys: that yields nothing too.
    if (_empty || _keys.empty())
        return false;
    if (cached_bracket_holds(_keys, _cached_lower, _cached_upper, t))
        return bracket(_cached_lower, _cached_upper, _keys[_cached_lower].time, _keys[_cached_upper].time, t, lower,
                       upper, fraction, interval);
    const float first_time = _keys.front().time;
    t = looped_key_time(t, loop, first_time, start, end);
    const auto found = first_key_from(_keys.begin(), _keys.end(), t);
    const uint32_t last = static_cast<uint32_t>(_keys.size() - 1);
    if (found == _keys.end()) {
        if (!loop)
            return bracket(last, last, _keys[last].time, _keys[last].time, _keys[last].time, lower, upper,
                           fraction, interval);
        // Past the last key of a looping track the bracket closes onto the first key.
        const float upper_time = first_time <= start ? end + (start - first_time) : end;
        return bracket(last, 0, _keys[last].time, upper_time, t, lower, upper, fraction, interval);
    }
    const uint32_t index = static_cast<uint32_t>(found - _keys.begin());
    if (index == 0)
        return bracket(0, 0, first_time, first_time, first_time, lower, upper, fraction, interval);
    return bracket(index - 1, index, _keys[index - 1].time, _keys[index].time, t, lower, upper, fraction, interval);
}

template <typename K>
void KeyTrack<K>::set_key(float t, const Value& value) {
    const auto found = first_key_from(_keys.begin(), _keys.end(), t);
    if (found == _keys.end())
        _keys.push_back(K{t, value});
    else if (found->time != t)
        _keys.insert(found, K{t, value});
    else
        found->value = value;
    if (_empty) {
        start = t;
        end = t;
        _empty = false;
    }
    if (t < start)
        start = t;
    if (t > end)
        end = t;
    // The cached indices may name other keys now.
    _cached_lower = _cached_upper = -1;
}

template <typename K>
void KeyTrack<K>::load(Archive& archive) {
    const uint32_t flags = read_u32(archive);
    start = read_f32(archive);
    end = read_f32(archive);
    const uint32_t count = read_u32(archive);
    loop = (flags & 2) != 0;
    _empty = (flags & 1) != 0;
    // A damaged count fails here, before the keys are sized by it.
    archive.check_count(count, KEY_BYTES);
    _cached_lower = _cached_upper = -1;
    _keys.resize(count);
    float fields[1 + VALUE_FLOATS];
    for (K& key : _keys) {
        read_f32s(archive, fields, 1 + VALUE_FLOATS);
        std::memcpy(&key, fields, sizeof fields);
    }
}

template <typename K>
void KeyTrack<K>::save(Archive& archive) const {
    write_u32(archive, (loop ? 2u : 0u) | (_empty ? 1u : 0u));
    write_f32(archive, start);
    write_f32(archive, end);
    write_u32(archive, static_cast<uint32_t>(_keys.size()));
    float fields[1 + VALUE_FLOATS];
    for (const K& key : _keys) {
        std::memcpy(fields, &key, sizeof fields);
        write_f32s(archive, fields, 1 + VALUE_FLOATS);
    }
}

} // namespace kvl
