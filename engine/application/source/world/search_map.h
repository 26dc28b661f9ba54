#pragma once
// A map of objects for unit searches: each registration is a search-map
// object kept under an index and filed by its position in a Grid2D; the
// map's bounds grow by each position.
#include "culling/grid2d.h"

#include "korvelx/collections/sparse_index.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Unit;

namespace kvl {
class Object3D;
}

// One registration: where the object was when it was made, weak handles on
// the object and on the unit that owns the registration (the second handle),
// the registration's words and the script value kept for the caller, which
// is released when the record goes. A script class with the standard keys
// only.
class SearchMapObject : public kvl::ScriptReference<SearchMapObject> {
public:
    static constexpr uint32_t TYPE_ID = 0x708ECD0E;
    static constexpr const char* TYPE_NAME = "SearchMapObject";

    // An unused slot of the map's store.
    SearchMapObject() = default;
    // The object form: the object's position (zero without an object).
    SearchMapObject(kvl::Object3D* object, const kvl::ScriptRef& value);
    // The position form.
    SearchMapObject(const kvl::Vector3& at, const kvl::ScriptRef& value);
    // New handles on both objects, the script value referenced again.
    SearchMapObject(const SearchMapObject& other);
    SearchMapObject& operator=(const SearchMapObject& other);

    kvl::Vector3 position;
    bool object_form = false;
    kvl::WeakPointer<kvl::Object3D> object;
    kvl::WeakPointer<Unit> unit;
    kvl::ScriptRef script_value;
    int32_t kind = -2;
    int32_t flags = 0;
    int32_t group = -1;
    int32_t value = 0;
};

class SearchMap {
public:
    SearchMap() = default;
    SearchMap(const SearchMap&) = delete;
    SearchMap& operator=(const SearchMap&) = delete;

    // Registers the object with its owner (the scene-model loader passes
    // -2, 0, -1, 0 for the words); answers the registration index. Without
    // an object the unit's position stands for it.
    static int32_t add_object(SearchMap& map, kvl::Object3D* object, Unit* unit, int32_t kind, int32_t flags,
                              int32_t group, int32_t value);
    // Registers the object with a script value; the map keeps its own
    // reference to the value until the registration is removed.
    static int32_t add_object(SearchMap& map, kvl::Object3D* object, const kvl::ScriptRef& value);
    // The registrations filed within r of the point (in plan and height).
    void objects_near(const kvl::Vector3& point, float r, std::vector<uint32_t>& out) const {
        _grid.cells_near(point, r, out);
    }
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
    // Files a copy of the record under a new index.
    static int32_t store(SearchMap& map, const SearchMapObject& record);

    kvl::SparseIndex<SearchMapObject> _objects;
    Grid2D _grid;
    // Indices given back by removals, used again before new ones.
    std::vector<int32_t> _free_indices;
    int32_t _next_index = 0;
    size_t _count = 0;
    bool _has_bounds = false;
    kvl::Vector3 _bounds_min;
    kvl::Vector3 _bounds_max;
};
