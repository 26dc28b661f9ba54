#pragma once
// Makes units from the unit types of the database: the unit in its type's
// slot and the objects of its script extensions. The scene model joins here
// once scene models exist; until then a unit is its place and its extensions.
// The factory's scene-model loader keeps the object descriptions of the types.
#include "scene/models/scene_model_loader.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace kvl {
class Node;
class ObjectDatabase;
} // namespace kvl

class PhysicsScene;
class Unit;
class UnitDatabase;

namespace effects_tng {
class EffectManager;
}

class UnitFactory {
public:
    // The database is not owned and may be null (no unit types).
    explicit UnitFactory(const UnitDatabase* database) : _database(database) {}

    // Readies a type for spawning, with its object description and the
    // effects its spawners name (through the manager, when there is one);
    // false for an unknown type.
    bool preload(kvl::idstring type);
    // The world's effect manager; not owned, may be null.
    void set_effect_manager(effects_tng::EffectManager* manager) {
        _effect_manager = manager;
        _loader.set_effect_manager(manager);
    }
    // The effects the spawners of the preloaded types name.
    std::set<kvl::idstring> preloaded_effects() const;
    bool preloaded(kvl::idstring type) const { return _preloaded.count(type) != 0; }
    // Applies one more material configuration to a preloaded type's korvel data.
    void preload_material_config(kvl::idstring type, const std::string& config);
    // Drops the type's description unless scene models still use it.
    void unload(kvl::idstring type);
    // Drops every loaded description but those of the preloaded types.
    void flush_loader();
    // The object databases of the korvel data of the types.
    void collect_object_databases(std::set<kvl::ObjectDatabase*>& out, const std::set<kvl::idstring>& types) const;
    void collect_effect_spawner_parameters(std::set<const SceneModelLoader::EffectSpawnerParameters*>& out,
                                           kvl::idstring type) const;
    // The tags of the type's description that the loader does not know
    // (the type's "model_script_data"); null without one.
    kvl::Node* model_script_data(kvl::idstring type);
    SceneModelLoader& scene_model_loader() { return _loader; }
    // The unit types; null without a database.
    const UnitDatabase* database() const { return _database; }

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

    // The scene model of the unit's type at that place, given to the unit;
    // nothing for a type without an object file or when the loader answers
    // null. A placement that is not finite fails "Invalid placement".
    void make_scene_model(Unit& unit, PhysicsScene* physics_scene, const kvl::Vector3& position,
                          const kvl::GQuat& rotation);

    // The instance of the state machine the type names, after its scene
    // model: nothing for a type without one or a machine the animation
    // manager does not know.
    void make_state_machine(Unit& unit) const;
    // A new instance of the machine of the same name takes the old one's place.
    static void reload_state_machine(Unit& unit);

    // build and make_extensions; null for an unknown type.
    std::unique_ptr<Unit> spawn(lua_State* L, kvl::idstring type) const;

private:
    // The type's object file; empty for an unknown type or one without.
    std::string object_file(kvl::idstring type) const;

    const UnitDatabase* _database;
    effects_tng::EffectManager* _effect_manager = nullptr;
    std::set<kvl::idstring> _preloaded;
    mutable SceneModelLoader _loader;
};
