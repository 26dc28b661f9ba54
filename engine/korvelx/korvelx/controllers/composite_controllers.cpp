#include "korvelx/controllers/composite_controllers.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/controllers/key_time_search.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"

#include <algorithm>
#include <cmath>

namespace kvl {

template <class C>
const typename CompositeTrack<C>::Key* CompositeTrack<C>::hold(uint32_t lower, uint32_t upper) {
    _cached_lower = static_cast<int32_t>(lower);
    _cached_upper = static_cast<int32_t>(upper);
    return &_keys[lower];
}

template <class C>
const typename CompositeTrack<C>::Key* CompositeTrack<C>::find_lower(float t) {
    // A record may clear the empty flag yet carry no keys: that yields nothing too.
    if (_empty || _keys.empty())
        return nullptr;
    if (cached_bracket_holds(_keys, _cached_lower, _cached_upper, t))
        return &_keys[_cached_lower];
    const float first_time = _keys.front().time;
    t = looped_key_time(t, loop, first_time, start, end);
    const auto found = first_key_from(_keys.begin(), _keys.end(), t);
    const uint32_t last = static_cast<uint32_t>(_keys.size() - 1);
    if (found == _keys.end())
        return hold(last, loop ? 0 : last);
    const uint32_t index = static_cast<uint32_t>(found - _keys.begin());
    if (index == 0)
        return hold(0, 0);
    return hold(index - 1, index);
}

template <class C>
void CompositeTrack<C>::add_key(float time, C* controller) {
    _keys.push_back({time, controller});
    if (_empty) {
        start = end = time;
        _empty = false;
    }
    start = std::min(start, time);
    end = std::max(end, time);
    _cached_lower = _cached_upper = -1;
}

template <class C>
void CompositeTrack<C>::load(Archive& archive, ReferenceMap& references) {
    const uint32_t flags = read_u32(archive);
    start = read_f32(archive);
    end = read_f32(archive);
    const uint32_t count = read_u32(archive);
    loop = (flags & 2) != 0;
    _empty = (flags & 1) != 0;
    // A damaged count fails here, before the keys are sized by it.
    archive.check_count(count, 8);
    _cached_lower = _cached_upper = -1;
    _keys.assign(count, Key{});
    for (Key& key : _keys) {
        key.time = read_f32(archive);
        references.request_ref(read_u32(archive), &key.controller);
    }
}

template <class C>
void CompositeTrack<C>::save(Archive& archive, CloneMapping& references) const {
    write_u32(archive, (loop ? 2u : 0u) | (_empty ? 1u : 0u));
    write_f32(archive, start);
    write_f32(archive, end);
    write_u32(archive, static_cast<uint32_t>(_keys.size()));
    for (const Key& key : _keys) {
        write_f32(archive, key.time);
        write_u32(archive, references.reference_id(key.controller));
    }
}

template class CompositeTrack<Vector3Controller>;
template class CompositeTrack<RotationController>;

} // namespace kvl
