#pragma once
// The units of a world. Each slot keeps its units with the enabled ones
// first, so a search for enabled units stops at a slot's first disabled one;
// the update list holds the units that need the per-frame update. A slot may
// limit how many units it keeps or how long they live (slot policies); the
// manager deletes the oldest through the world, which may refuse.
//
// Deleting a unit while one of the manager's list walks runs (the update, a
// search and its collector) takes the unit out of the searches and policies
// at once and deletes it when the outermost walk ends.
#include "world/slot_mask.h"
#include "world/slot_policy.h"

#include "korvelx/collections/collector.h"
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class PhysicsScene;
class Unit;
class UnitFactory;
class UnitHighlighter;
class World;

class UnitManager : public kvl::ScriptReference<UnitManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x7C0D51A3;
    static constexpr const char* TYPE_NAME = "UnitManager";

    // world may be null (a manager of its own); the factory is not owned.
    UnitManager(World* world, UnitFactory& factory);
    // Deletes every unit.
    ~UnitManager() override;
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    World* world() const { return _world; }
    // The one highlighter of the world's units, owned; its units go before
    // the manager's.
    UnitHighlighter& unit_highlighter() { return *_highlighter; }
    UnitHighlighter* unit_highlighter_script() { return _highlighter.get(); }
    // "unit_highlighter".
    static void register_script_methods(kvl::script::ClassBinding<UnitManager>& binding);

    // Makes a unit of the type through the factory (extensions in L, the
    // current interpreter's when null), places it and files it; null for an
    // unknown type. The spawn flag belongs to the network; the network id
    // (-1 for none) is stored in the unit. The slot's policy runs after.
    Unit* spawn_unit(lua_State* L, kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                     bool spawn_flag, int32_t network_id);
    // Takes the unit out and deletes it; during a list walk the deletion
    // waits for the walk's end. Nothing for a unit of another manager.
    void delete_unit(Unit* unit);
    // Deletes every unit (after the walks, when one runs).
    void delete_all_units();
    // Takes the unit out of the slot list, the update list, the type counts
    // and the slot's policy, marks it as taken out and gives it to the caller.
    void detach_unit(Unit* unit);

    // Hands each unit of the slots in the mask to the collector, then ends
    // the query with false.
    void get_units(kvl::Collector<Unit*>& collector, const SlotMask& mask);
    // The same, stopping each slot at its first disabled unit.
    void get_enabled_units(kvl::Collector<Unit*>& collector, const SlotMask& mask);

    // Advances the world time, deletes the timed-out units of timed slots,
    // then updates each unit of the update list (extensions too unless
    // extensions_last) and checks it against the world's box.
    void update(float delta, bool extensions_last = false);
    // A unit whose animator waits for the delayed modifier pass, run with
    // that step once every unit has updated.
    void queue_delayed_modifiers(Unit& unit, float step) { _delayed_modifiers.emplace_back(&unit, step); }
    // The first half of the scene models' update, for the units of the
    // update list: everything up to the physics step.
    void update_scene_models();
    // The extensions' "update" of the units in the update list (the world's
    // second unit update).
    void update_extensions(float delta);

    // Infinite by default. A limit below 1 counts as 1; limited keeps at most
    // high; dual limited deletes down to low once past high.
    void set_slot_policy(int32_t slot, SlotPolicyKind kind, int32_t low, int32_t high, float seconds);
    const SlotPolicy& slot_policy(int32_t slot) const { return _slots.at(static_cast<size_t>(slot)).policy; }
    // The policy's units of the slot, oldest first.
    std::vector<Unit*> policy_units(int32_t slot) const;

    // The slot's units, enabled first.
    const std::vector<Unit*>& slot_units(int32_t slot) const { return _slots.at(static_cast<size_t>(slot)).units; }
    size_t num_enabled(int32_t slot) const { return _slots.at(static_cast<size_t>(slot)).enabled; }
    const std::vector<Unit*>& updating_units() const { return _updating; }
    size_t num_units() const { return _num_units; }
    size_t num_units_of_type(kvl::idstring type) const;
    // Seconds of world time: the sum of the deltas updated with.
    double time() const { return _time; }

    // From the unit.
    void unit_enabled_changed(Unit& unit);
    void set_updating(Unit& unit, bool updating);

    // Walks hold deletions until the outermost one ends: the manager's own
    // list walks, and any other loop that calls scripts over its units.
    class Walk {
    public:
        explicit Walk(UnitManager& manager) : _manager(manager) { ++_manager._walks; }
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        UnitManager& _manager;
    };

private:
    struct Slot {
        std::vector<Unit*> units;
        size_t enabled = 0;
        SlotPolicy policy;
        // Oldest first; only for slots with a policy that deletes.
        std::deque<Unit*> pool;
    };

    void file_unit(Unit& unit);
    void take_out(Unit& unit);
    void swap_positions(Slot& slot, size_t a, size_t b);
    void remove_from_pool(Unit& unit);
    // Deletes the slot's oldest units past its limit, through the world.
    void enforce_limit(int32_t slot);
    void delete_timed_out();
    void request_deletion(Unit* unit);
    void flush_deletions();
    void walk_slots(kvl::Collector<Unit*>& collector, const SlotMask& mask, bool enabled_only);

    World* _world;
    UnitFactory& _factory;
    std::array<Slot, 64> _slots;
    std::vector<Unit*> _updating;
    std::vector<std::pair<Unit*, float>> _delayed_modifiers;
    std::map<kvl::idstring, size_t> _type_counts;
    std::vector<Unit*> _pending_deletions;
    size_t _num_units = 0;
    int32_t _walks = 0;
    double _time = 0.0;
    std::unique_ptr<UnitHighlighter> _highlighter;
};
