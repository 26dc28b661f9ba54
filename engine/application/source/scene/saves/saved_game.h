#pragma once
// The world part of a save: the saveable units and the saved-game script
// table, written and read as one block with a string table of its own, and
// put back into the world on load. Made for one save or load.
#include "scene/saves/saved_unit_data.h"

#include "korvelx/collections/collector.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace kvl {
class Archive;
class ScriptSerializer;
} // namespace kvl

class Unit;
class World;

class SavedGame {
public:
    static constexpr uint32_t VERSION = 2;

    SavedGame(lua_State* L, kvl::ScriptSerializer& serializer);
    ~SavedGame();

    // Captures the units that the network synchronises and are not
    // detached, files them in the registry, calls their extensions' "save"
    // and then the global "save" with the saved-game table.
    void collect_units(World& world);
    void save(kvl::Archive& archive);
    // Reads the whole block, which ends at block_end (an archive position),
    // and checks its structure and values; raises on a damaged one
    // ("Unknown save file version." for a version other than 2). Nothing in
    // the world changes.
    void load(kvl::Archive& archive, uint64_t block_end);
    // Deletes the synchronised units, respawns the saved ones, resolves the
    // placeholders and calls the "load" callbacks.
    void apply(World& world);

    // The unit deleted for a load: its linked units first; mass units are
    // gathered by type for their manager.
    static void delete_unit_on_load(World& world, Unit* unit, std::set<kvl::idstring>& mass_types);
    // Spawns the record's unit and puts back its state; null when it failed.
    static Unit* respawn_saved_unit(World& world, lua_State* L, SavedUnitData& record);

    const std::vector<std::unique_ptr<SavedUnitData>>& units() const { return _units; }
    const kvl::ScriptRef& script_table() const { return _script_table; }

private:
    lua_State* _state;
    kvl::ScriptSerializer& _serializer;
    std::vector<std::unique_ptr<SavedUnitData>> _units;
    kvl::ScriptRef _script_table;
};

// Whether the network session runs as a client; with synchronised, only
// while it also synchronises units.
bool network_session_is_client(bool synchronised);

// The type's network synchronisation mode; none for an unknown type.
int32_t unit_type_network_sync(World& world, kvl::idstring type);

// Whether the unit's type is synchronised by the network at all.
bool unit_is_synchronised(World& world, const Unit& unit);

// Passes the units a save captures: synchronised and not detached.
class UnitsToSave : public kvl::Filter<Unit*, Unit*> {
public:
    UnitsToSave(World& world, kvl::Collector<Unit*>* next) : Filter(next), _world(world) {}
    void collect(Unit*& unit) override;

private:
    World& _world;
};

// Passes the units a load deletes: synchronised ones.
class UnitsToDeleteOnLoad : public kvl::Filter<Unit*, Unit*> {
public:
    UnitsToDeleteOnLoad(World& world, kvl::Collector<Unit*>* next) : Filter(next), _world(world) {}
    void collect(Unit*& unit) override;

private:
    World& _world;
};

// Keeps the unit of the name nearest to the place; only a strictly nearer
// one replaces the one kept.
class FindUnitCollector : public kvl::Collector<Unit*> {
public:
    FindUnitCollector(kvl::idstring name, const kvl::Vector3& position) : _name(name), _position(position) {}
    void collect(Unit*& unit) override;
    Unit* found() const { return _found; }

private:
    kvl::idstring _name;
    kvl::Vector3 _position;
    float _best = 3.4028235e38f;
    Unit* _found = nullptr;
};
