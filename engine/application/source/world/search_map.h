#pragma once
// A map of objects for unit searches: each registration keeps an object,
// the unit that owns it and the registration's words, and widens the map's
// bounds by the object's position. The spatial grid that answers queries is
// a later part of the engine.
#include "korvelx/collections/sparse_index.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Unit;

namespace kvl {
class Object3D;
}

struct SearchMapObject {
    kvl::WeakPointer<kvl::Object3D> object;
    kvl::WeakPointer<Unit> unit;
    int32_t kind = -2;
    int32_t flags = 0;
    int32_t group = -1;
    int32_t value = 0;
    kvl::Vector3 position;
};

class SearchMap {
public:
    SearchMap() = default;
    SearchMap(const SearchMap&) = delete;
    SearchMap& operator=(const SearchMap&) = delete;

    // Registers the object with its owner (the scene-model loader passes
    // -2, 0, -1, 0 for the words); answers the registration index.
    static int32_t add_object(SearchMap& map, kvl::Object3D* object, Unit* unit, int32_t kind, int32_t flags,
                              int32_t group, int32_t value);
    // Removes that registration; an index not in use changes nothing.
    static void remove_object(SearchMap& map, int32_t index);

    // The registration, or null.
    const SearchMapObject* find(int32_t index) const;
    SearchMapObject* find(int32_t index);
    size_t size() const { return _count; }
    bool has_bounds() const { return _has_bounds; }
    const kvl::Vector3& bounds_min() const { return _bounds_min; }
    const kvl::Vector3& bounds_max() const { return _bounds_max; }

private:
    kvl::SparseIndex<SearchMapObject> _objects;
    // Indices given back by removals, used again before new ones.
    std::vector<int32_t> _free_indices;
    int32_t _next_index = 0;
    size_t _count = 0;
    bool _has_bounds = false;
    kvl::Vector3 _bounds_min;
    kvl::Vector3 _bounds_max;
};
