#include "world/search_map.h"

#include "world/unit.h"

#include "korvelx/scene/object3d.h"

#include <algorithm>
#include <utility>

int32_t SearchMap::add_object(SearchMap& map, kvl::Object3D* object, Unit* unit, int32_t kind, int32_t flags,
                              int32_t group, int32_t value) {
    SearchMapObject entry;
    entry.object.set(object);
    entry.unit.set(unit);
    entry.kind = kind;
    entry.flags = flags;
    entry.group = group;
    entry.value = value;
    entry.position = object ? object->position() : (unit ? unit->position() : kvl::Vector3());

    int32_t index;
    if (!map._free_indices.empty()) {
        index = map._free_indices.back();
        map._free_indices.pop_back();
    } else {
        index = map._next_index++;
    }
    map._objects.set(static_cast<size_t>(index), entry);
    ++map._count;

    const kvl::Vector3& at = entry.position;
    if (!map._has_bounds) {
        map._bounds_min = map._bounds_max = at;
        map._has_bounds = true;
    } else {
        map._bounds_min = {std::min(map._bounds_min.x, at.x), std::min(map._bounds_min.y, at.y),
                           std::min(map._bounds_min.z, at.z)};
        map._bounds_max = {std::max(map._bounds_max.x, at.x), std::max(map._bounds_max.y, at.y),
                           std::max(map._bounds_max.z, at.z)};
    }
    return index;
}

void SearchMap::remove_object(SearchMap& map, int32_t index) {
    if (index < 0 || !map._objects.valid(static_cast<size_t>(index)))
        return;
    map._objects.clear(static_cast<size_t>(index));
    map._free_indices.push_back(index);
    --map._count;
}

const SearchMapObject* SearchMap::find(int32_t index) const {
    return index < 0 ? nullptr : _objects.find(static_cast<size_t>(index));
}

SearchMapObject* SearchMap::find(int32_t index) {
    return const_cast<SearchMapObject*>(std::as_const(*this).find(index));
}
