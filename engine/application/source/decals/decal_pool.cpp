#include "decals/decal_pool.h"

#include "korvelx/utility/error.h"

#include <algorithm>

DecalPool::DecalPool(int32_t hard_limit, int32_t soft_limit)
    : _soft_limit(std::max(soft_limit, 0)), _hard_limit(std::max(hard_limit, 0)) {}

bool DecalPool::has(uint32_t id) const {
    return id - _first_id < _count && !slot(id).removed;
}

DecalPoolOwner* DecalPool::owner(uint32_t id) const { return has(id) ? slot(id).owner : nullptr; }

void DecalPool::grow() {
    const size_t old_capacity = _decals.size();
    const size_t new_capacity = old_capacity * 2 <= 16 ? 16 : old_capacity * 2;
    std::vector<Entry> grown(new_capacity);
    for (uint32_t k = 0; k < _count; ++k) {
        const uint32_t id = _first_id + k;
        grown[id % new_capacity] = _decals[id % old_capacity];
    }
    _decals.swap(grown);
}

uint32_t DecalPool::add(DecalPoolOwner* owner, int32_t hard, int32_t soft) {
    if (_count == _decals.size())
        grow();
    const uint32_t id = _first_id + _count;
    slot(id) = {false, owner, hard, soft};
    ++_count;
    _hard_memory += hard;
    _soft_memory += soft;
    return id;
}

void DecalPool::remove(uint32_t id) {
    // The producer's source and the lines of its checks name these failures.
    if (!has(id))
        kvl::throw_check_failure("decalproducer", 189, "_decals.has(id)", "internal consistency");
    Entry& entry = slot(id);
    _hard_memory -= entry.hard;
    _soft_memory -= entry.soft;
    if (_hard_memory < 0)
        kvl::throw_check_failure("decalproducer", 193, "_hard_memory >= 0", "internal consistency");
    entry.removed = true;
    if (id == _first_id) {
        ++_first_id;
        --_count;
        skip_removed_front();
    } else if (id == _first_id + _count - 1) {
        --_count;
        while (_count > 0 && slot(_first_id + _count - 1).removed)
            --_count;
    }
}

void DecalPool::skip_removed_front() {
    while (_count > 0 && slot(_first_id).removed) {
        ++_first_id;
        --_count;
    }
}

void DecalPool::update() {
    while (_hard_memory > _hard_limit) {
        skip_removed_front();
        if (_count == 0)
            break;
        const uint32_t oldest = _first_id;
        slot(oldest).owner->remove_by_id(oldest);
        // An owner that kept the decal would keep this loop going for ever.
        if (has(oldest))
            kvl::throw_check_failure("decalproducer", 189, "!_decals.has(id)", "internal consistency");
    }
    while (_soft_memory > _soft_limit) {
        if (_fade_cursor - _first_id >= _count) {
            skip_removed_front();
            _fade_cursor = _first_id;
        }
        if (_count == 0)
            break;
        if (has(_fade_cursor)) {
            Entry& entry = slot(_fade_cursor);
            entry.owner->add_pending_fade();
            _soft_memory -= entry.soft;
            entry.soft = 0;
        }
        ++_fade_cursor;
    }
}
