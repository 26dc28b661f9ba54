#include "world/search_map.h"

#include "world/unit.h"

#include "korvelx/scene/object3d.h"

#include <algorithm>
#include <utility>

SearchMapObject::SearchMapObject(kvl::Object3D* object_, const kvl::ScriptRef& value_)
    : position(object_ ? object_->position() : kvl::Vector3()), object_form(true), object(object_),
      script_value(value_) {}

SearchMapObject::SearchMapObject(const kvl::Vector3& at, const kvl::ScriptRef& value_)
    : position(at), object_form(false), script_value(value_) {}

SearchMapObject::SearchMapObject(const SearchMapObject& other)
    : kvl::ScriptReference<SearchMapObject>(other), position(other.position), object_form(other.object_form),
      object(other.object), unit(other.unit), script_value(other.script_value), kind(other.kind),
      flags(other.flags), group(other.group), value(other.value) {}

SearchMapObject& SearchMapObject::operator=(const SearchMapObject& other) {
    position = other.position;
    object_form = other.object_form;
    object = other.object;
    unit = other.unit;
    script_value = other.script_value;
    kind = other.kind;
    flags = other.flags;
    group = other.group;
    value = other.value;
    return *this;
}

int32_t SearchMap::store(SearchMap& map, const SearchMapObject& record) {
    int32_t index;
    if (!map._free_indices.empty()) {
        index = map._free_indices.back();
        map._free_indices.pop_back();
    } else {
        index = map._next_index++;
    }
    map._objects.set(static_cast<size_t>(index), record);
    ++map._count;

    const kvl::Vector3& at = record.position;
    map._grid.cell_of(at).entries.push_back({at, static_cast<uint32_t>(index)});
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

int32_t SearchMap::add_object(SearchMap& map, kvl::Object3D* object, Unit* unit, int32_t kind, int32_t flags,
                              int32_t group, int32_t value) {
    SearchMapObject entry(object, kvl::ScriptRef());
    entry.unit.set(unit);
    entry.kind = kind;
    entry.flags = flags;
    entry.group = group;
    entry.value = value;
    if (!object && unit)
        entry.position = unit->position();
    return store(map, entry);
}

int32_t SearchMap::add_object(SearchMap& map, kvl::Object3D* object, const kvl::ScriptRef& value) {
    // The temporary goes at the end of the call, and with it the caller's
    // reference to the value.
    const SearchMapObject temporary(object, value);
    return store(map, temporary);
}

void SearchMap::remove_object(SearchMap& map, int32_t index) {
    if (index < 0 || !map._objects.valid(static_cast<size_t>(index)))
        return;
    const kvl::Vector3 at = map._objects.find(static_cast<size_t>(index))->position;
    auto& entries = map._grid.cell_of(at).entries;
    const auto filed = std::find_if(entries.begin(), entries.end(), [index](const Grid2D::Entry& e) {
        return e.value == static_cast<uint32_t>(index);
    });
    if (filed != entries.end())
        entries.erase(filed);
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
