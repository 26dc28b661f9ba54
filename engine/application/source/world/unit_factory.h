#pragma once
// Makes units from the unit types of the database: the unit in its type's
// slot and the objects of its script extensions. The scene model joins here
// once scene models exist; until then a unit is its place and its extensions.
#include "korvelx/collections/idstring.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <set>

class Unit;
class UnitDatabase;

class UnitFactory {
public:
    // The database is not owned and may be null (no unit types).
    explicit UnitFactory(const UnitDatabase* database) : _database(database) {}

    // Readies a type for spawning; false for an unknown type. The type's
    // scene model data loads here once scene models exist.
    bool preload(kvl::idstring type);
    bool preloaded(kvl::idstring type) const { return _preloaded.count(type) != 0; }

    // A unit of the type in the type's slot, with the network id and no
    // spawn source; null for an unknown type.
    std::unique_ptr<Unit> build(kvl::idstring type, int32_t network_id) const;
    // For each extension of the unit's type, in order: a new table whose
    // metatable's "__index" is the global class table the extension names,
    // added to the unit, then its "init"(extension, unit) when it has one.
    // An extension whose class table is missing is logged and left out. L
    // null: the current interpreter's state; none at all: no extensions.
    // Marks the unit as updating when an extension has "update".
    void make_extensions(lua_State* L, Unit& unit) const;

    // build and make_extensions; null for an unknown type.
    std::unique_ptr<Unit> spawn(lua_State* L, kvl::idstring type) const;

private:
    const UnitDatabase* _database;
    std::set<kvl::idstring> _preloaded;
};
