#include "scene/saves/saved_game.h"

#include "network/network.h"
#include "network/units/unit_synchronizer.h"
#include "physics/bodies/body.h"
#include "scene/mass_units/mass_unit_manager_interface.h"
#include "scene/models/scene_model.h"
#include "scene/saves/unit_reference.h"
#include "world/unit.h"
#include "world/unit_data.h"
#include "world/unit_database.h"
#include "world/unit_factory.h"
#include "world/slot_mask.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/weak_pointer.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include <algorithm>
#include <stdexcept>

namespace {
namespace saved_game_detail {

// Every unit of all 64 slots, in slot order.
std::vector<Unit*> all_units(World& world) {
    std::vector<Unit*> units;
    for (int32_t slot = 0; slot < 64; ++slot)
        for (Unit* unit : world.unit_manager().slot_units(slot))
            units.push_back(unit);
    return units;
}

// Calls the global function of that name, when there is one, with the table.
void call_global_with(lua_State* L, const char* name, const kvl::ScriptRef& table) {
    const kvl::script::StackGuard guard(L);
    lua_getglobal(L, name);
    if (!lua_isfunction(L, -1))
        return;
    const kvl::script::StackValue callee(L, lua_gettop(L));
    table.deref(L);
    kvl::script::call(callee, kvl::script::Stack(L, callee.index() + 1));
}

// The serialiser's string table for the length of a block.
struct ActiveStrings {
    ActiveStrings(kvl::ScriptSerializer& serializer, kvl::StringTable* table) : serializer(serializer) {
        serializer.set_string_table(table);
    }
    ~ActiveStrings() { serializer.set_string_table(nullptr); }
    kvl::ScriptSerializer& serializer;
};

// The registry's load counter, raised while a saved game goes into the
// world, however the step is left.
struct RegistryLoading {
    RegistryLoading() { UnitSynchronizer::instance().begin_load(); }
    ~RegistryLoading() { UnitSynchronizer::instance().end_load(); }
    RegistryLoading(const RegistryLoading&) = delete;
    RegistryLoading& operator=(const RegistryLoading&) = delete;
};

} // namespace saved_game_detail
} // namespace

namespace sgd = saved_game_detail;

bool network_session_is_client(bool synchronised) {
    const Network* network = Network::instance();
    return network && network->is_client() && (!synchronised || network->synchronize());
}

int32_t unit_type_network_sync(World& world, kvl::idstring type) {
    const UnitDatabase* database = world.unit_factory().database();
    const UnitData* data = database ? database->get_unit_data(type) : nullptr;
    return data ? data->network_sync : UNIT_SYNC_NONE;
}

bool unit_is_synchronised(World& world, const Unit& unit) {
    return unit_type_network_sync(world, unit.type_name()) != UNIT_SYNC_NONE;
}

void UnitsToSave::collect(Unit*& unit) {
    if (unit_is_synchronised(_world, *unit) && !unit->detached())
        emit(unit);
}

void UnitsToDeleteOnLoad::collect(Unit*& unit) {
    if (unit_is_synchronised(_world, *unit))
        emit(unit);
}

void FindUnitCollector::collect(Unit*& unit) {
    if (unit->type_name() != _name)
        return;
    const kvl::Vector3 d = unit->transform().translation() - _position;
    const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
    if (distance < _best) {
        _best = distance;
        _found = unit;
    }
}

SavedGame::SavedGame(lua_State* L, kvl::ScriptSerializer& serializer)
    : _state(L), _serializer(serializer), _script_table(L) {}

SavedGame::~SavedGame() = default;

void SavedGame::collect_units(World& world) {
    savegame::UnitReferenceRegistry& registry = savegame::UnitReferenceRegistry::instance();
    std::vector<Unit*> saved;
    kvl::VectorCollector<Unit*> into(saved);
    UnitsToSave filter(world, &into);
    world.unit_manager().get_units(filter, SlotMask::all());
    for (Unit* unit : saved) {
        auto record = std::make_unique<SavedUnitData>(_state);
        record->capture(*unit);
        // Unique within the save, which is all an identity needs.
        record->identity = static_cast<uint32_t>(_units.size() + 1);
        registry.add(record->identity, unit);
        _units.push_back(std::move(record));
    }
    {
        // A callback may delete saved units: they go once every one ran.
        const UnitManager::Walk hold(world.unit_manager());
        for (const auto& record : _units)
            record->call_save_callbacks(_state);
        sgd::call_global_with(_state, "save", _script_table);
    }
}

void SavedGame::save(kvl::Archive& archive) {
    kvl::StringTable strings(2);
    const sgd::ActiveStrings active(_serializer, &strings);
    kvl::write_u32_le(archive, VERSION);
    const uint64_t table_offset_at = archive.position();
    kvl::write_u32_le(archive, 0);
    kvl::write_u32_le(archive, static_cast<uint32_t>(_units.size()));
    for (const auto& record : _units) {
        const kvl::script::StackGuard guard(_state);
        record->save(archive, _serializer, strings, _state);
    }
    try {
        const kvl::script::StackGuard guard(_state);
        _serializer.write_value(archive, _state, _script_table.deref(_state));
    } catch (const std::exception&) {
        kvl::log_err << "[Save] Serialisation error when writing data in function SavedGame::save\n" << std::flush;
        throw;
    }
    const uint64_t table_at = archive.position();
    archive.set_position(static_cast<int64_t>(table_offset_at), 0);
    kvl::write_u32_le(archive, static_cast<uint32_t>(table_at));
    archive.set_position(static_cast<int64_t>(table_at), 0);
    strings.write(archive);
}

void SavedGame::load(kvl::Archive& archive, uint64_t block_end) {
    const std::string& file = archive.name();
    const auto refuse = [&file](const std::string& why) {
        throw std::range_error("[Save] " + why + " in '" + file + "'");
    };
    const uint32_t version = kvl::read_u32_le(archive);
    KVL_CHECK_MSG(version == VERSION, "Unknown save file version.");
    const uint32_t table_offset = kvl::read_u32_le(archive);
    const uint64_t records_at = archive.position();
    block_end = std::min<uint64_t>(block_end, archive.size());
    // The unit count comes before the table, and the table ends the block.
    if (table_offset < records_at + 4 || table_offset > block_end)
        refuse("String table outside its block");
    kvl::StringTable strings(2);
    archive.set_position(table_offset, 0);
    strings.read(archive);
    if (archive.position() != block_end)
        refuse("String table does not end its block");
    archive.set_position(static_cast<int64_t>(records_at), 0);
    const sgd::ActiveStrings active(_serializer, &strings);
    const uint32_t count = kvl::read_u32_le(archive);
    // A record takes at least its identity, name and the 28 raw bytes.
    constexpr uint64_t smallest_record = 4 + 2 + 28;
    if (count > (table_offset - archive.position()) / smallest_record)
        refuse(std::to_string(count) + " unit records do not fit before the string table");
    World* world = World::instance();
    const UnitDatabase* database = world ? world->unit_factory().database() : nullptr;
    std::set<uint32_t> identities;
    for (uint32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<SavedUnitData>(_state);
        const kvl::script::StackGuard guard(_state);
        record->load(archive, _serializer, &strings, _state, table_offset);
        const std::string which = "Unit record " + std::to_string(i) + ": ";
        if (archive.position() > table_offset)
            refuse(which + "runs into the string table");
        if (const std::string fault = record->value_fault(); !fault.empty())
            refuse(which + fault);
        // Only units of known types are saved: another name is damage, and
        // would leave the world short of a unit.
        if (database && !database->get_unit_data(record->name))
            refuse(which + "unknown unit type '" + record->name.to_string() + "'");
        if (!identities.insert(record->identity).second)
            refuse(which + "identity " + std::to_string(record->identity) + " used twice");
        _units.push_back(std::move(record));
    }
    try {
        const kvl::script::StackGuard guard(_state);
        _script_table = kvl::ScriptRef(_state, _serializer.read_value(archive, _state));
    } catch (const std::exception& error) {
        // The refusal's one line carries it.
        refuse(std::string("Serialisation error when reading data in function SavedGame::load: ") + error.what());
    }
    if (archive.position() != table_offset)
        refuse("Records do not end where the string table begins");
    // Every saved-unit reference in the script tables names a saved unit.
    for (const uint32_t identity : savegame::UnitReferenceRegistry::instance().pending())
        if (!identities.count(identity))
            refuse("Reference to unsaved unit identity " + std::to_string(identity));
}

void SavedGame::delete_unit_on_load(World& world, Unit* unit, std::set<kvl::idstring>& mass_types) {
    // A client's units are its server's: the registry decides (it deletes
    // only what the client may).
    if (network_session_is_client(false)) {
        UnitSynchronizer::instance().delete_unit(unit);
        return;
    }
    for (Unit* other : sgd::all_units(world))
        if (other != unit && other->link_parent() == unit)
            delete_unit_on_load(world, other, mass_types);
    if (unit->mass_unit())
        mass_types.insert(unit->type_name());
    else
        world.delete_unit(unit);
}

Unit* SavedGame::respawn_saved_unit(World& world, lua_State* L, SavedUnitData& record) {
    Unit* unit = nullptr;
    MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance();
    if (network_session_is_client(true))
        unit = UnitSynchronizer::instance().respawn_unit(record.name, record.position, record.rotation,
                                                         record.network_id, record.mass_unit);
    else if (record.mass_unit && mass_units)
        unit = mass_units->spawn_unit(L, record.name, record.position, record.rotation);
    else
        unit = world.spawn_unit(L, record.name, record.position, record.rotation);
    record.unit.set(unit);
    if (!unit) {
        kvl::log_err << "[Save] Could not spawn saved unit " << record.name.c_str() << std::endl;
        return nullptr;
    }
    unit->set_id(record.unit_id);
    if (unit->type_name() != record.name)
        return unit;
    if (SceneModel* model = unit->scene_model()) {
        const auto& bodies = model->bodies();
        for (size_t i = 0; i < record.bodies.size() && i < bodies.size(); ++i) {
            const SavedUnitData::BodyState& state = record.bodies[i];
            ps3_name_collision::Body& body = *bodies[i];
            if (state.motion_type != 0)
                body.set_motion_type(state.motion_type);
            body.set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, state.enabled, false);
            if (state.enabled && state.motion_type == ps3_name_collision::Body::DYNAMIC)
                body.set_state(state.position, state.rotation, state.velocity, state.angular_velocity);
            if (state.enabled && !state.awake)
                body.put_to_sleep();
        }
        const auto* constraints = model->constraints();
        const size_t num_constraints = constraints ? constraints->size() : 0;
        for (size_t i = 0; i < record.constraints.size() && i < num_constraints; ++i) {
            const kvl::idstring name = (*constraints)[i].first;
            if (record.constraints[i])
                model->enable_constraint(name);
            else
                model->disable_constraint(name);
        }
        model->keep_awake(1);
    }
    if (!record.mass_unit)
        unit->set_enabled(record.enabled);
    return unit;
}

void SavedGame::apply(World& world) {
    const sgd::RegistryLoading loading;
    std::vector<Unit*> passed;
    kvl::VectorCollector<Unit*> into(passed);
    UnitsToDeleteOnLoad filter(world, &into);
    world.unit_manager().get_units(filter, SlotMask::all());
    // Deleting one unit may delete others (its linked units): weak handles.
    std::vector<kvl::WeakPointer<Unit>> doomed;
    for (Unit* unit : passed)
        doomed.emplace_back(unit);
    std::set<kvl::idstring> mass_types;
    for (const kvl::WeakPointer<Unit>& each : doomed)
        if (Unit* unit = each.get())
            delete_unit_on_load(world, unit, mass_types);
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance())
        for (kvl::idstring type : mass_types)
            mass_units->delete_units(type);

    // A respawned unit's "init" and the "load" callbacks may delete saved
    // units: they go once the load is done, so that the registry and the
    // records never name a deleted one.
    const UnitManager::Walk hold(world.unit_manager());
    savegame::UnitReferenceRegistry& registry = savegame::UnitReferenceRegistry::instance();
    for (const auto& record : _units)
        registry.add(record->identity, respawn_saved_unit(world, _state, *record));
    {
        // Loaded tables hold the respawned units where they held placeholders.
        const kvl::script::StackGuard guard(_state);
        registry.resolve(_state, _script_table.deref(_state));
        for (const auto& record : _units)
            if (!record->script_table.empty())
                registry.resolve(_state, record->script_table.deref(_state));
        registry.end_resolve();
    }
    for (const auto& record : _units)
        record->call_load_callbacks(_state);
    sgd::call_global_with(_state, "load", _script_table);
}
