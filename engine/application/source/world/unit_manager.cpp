#include "world/unit_manager.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"

#include "animation/blending/animator.h"
#include "scene/models/scene_model.h"

#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_factory.h"
#include "world/unit_highlighter.h"
#include "world/world.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <memory>

UnitManager::UnitManager(World* world, UnitFactory& factory)
    : _world(world), _factory(factory),
      _highlighter(std::make_unique<UnitHighlighter>(world ? &world->culling_manager() : nullptr)) {}

UnitManager::~UnitManager() {
    // Its units point at the units deleted below.
    _highlighter.reset();
    _walks = 0;
    for (Slot& slot : _slots) {
        for (Unit* unit : slot.units) {
            unit->_manager = nullptr;
            delete unit;
        }
        slot.units.clear();
        slot.pool.clear();
        slot.enabled = 0;
    }
    for (Unit* unit : _pending_deletions)
        delete unit;
    _pending_deletions.clear();
}

UnitManager::Walk::~Walk() {
    if (--_manager._walks == 0)
        _manager.flush_deletions();
}

Unit* UnitManager::spawn_unit(lua_State* L, kvl::idstring type, const kvl::Vector3& position,
                              const kvl::GQuat& rotation, bool /*spawn_flag*/, int32_t network_id) {
    std::unique_ptr<Unit> made = _factory.build(type, network_id);
    if (!made)
        return nullptr;
    // Before the unit is filed: a placement the loader refuses leaves nothing behind.
    _factory.make_scene_model(*made, _world ? _world->physics_scene() : nullptr, position, rotation);
    _factory.make_state_machine(*made);
    made->start_bodies();
    Unit* unit = made.release();
    unit->set_position(position);
    unit->set_rotation(rotation);
    if (const UnitData* data = _factory.database() ? _factory.database()->get_unit_data(type) : nullptr)
        unit->make_movers(data->movers, position);
    unit->_spawn_time = _time;
    file_unit(*unit);
    bool deleted = false;
    {
        // "init" may delete the unit it is given: the deletion waits.
        Walk walk(*this);
        _factory.make_extensions(L, *unit);
        enforce_limit(unit->slot());
        deleted = unit->_pending_deletion;
    }
    return deleted ? nullptr : unit;
}

void UnitManager::file_unit(Unit& unit) {
    unit._manager = this;
    unit._taken_out = false;
    Slot& slot = _slots[static_cast<size_t>(unit.slot())];
    unit._slot_position = slot.units.size();
    slot.units.push_back(&unit);
    if (unit.enabled()) {
        swap_positions(slot, unit._slot_position, slot.enabled);
        ++slot.enabled;
    }
    if (slot.policy.keeps_pool())
        slot.pool.push_back(&unit);
    ++_type_counts[unit.type_name()];
    ++_num_units;
    unit.update_active_state();
}

void UnitManager::swap_positions(Slot& slot, size_t a, size_t b) {
    if (a == b)
        return;
    std::swap(slot.units[a], slot.units[b]);
    slot.units[a]->_slot_position = a;
    slot.units[b]->_slot_position = b;
}

void UnitManager::unit_enabled_changed(Unit& unit) {
    if (unit._manager != this || unit._pending_deletion)
        return;
    Slot& slot = _slots[static_cast<size_t>(unit.slot())];
    const bool in_enabled_part = unit._slot_position < slot.enabled;
    if (unit.enabled() && !in_enabled_part) {
        swap_positions(slot, unit._slot_position, slot.enabled);
        ++slot.enabled;
    } else if (!unit.enabled() && in_enabled_part) {
        swap_positions(slot, unit._slot_position, slot.enabled - 1);
        --slot.enabled;
    }
}

void UnitManager::set_updating(Unit& unit, bool updating) {
    if (unit._manager != this)
        return;
    const bool listed = unit._update_position != Unit::NOT_UPDATING;
    if (updating == listed)
        return;
    if (updating) {
        unit._update_position = _updating.size();
        _updating.push_back(&unit);
        return;
    }
    const size_t position = unit._update_position;
    _updating[position] = _updating.back();
    _updating[position]->_update_position = position;
    _updating.pop_back();
    unit._update_position = Unit::NOT_UPDATING;
}

void UnitManager::remove_from_pool(Unit& unit) {
    std::deque<Unit*>& pool = _slots[static_cast<size_t>(unit.slot())].pool;
    const auto found = std::find(pool.begin(), pool.end(), &unit);
    if (found != pool.end())
        pool.erase(found);
}

void UnitManager::take_out(Unit& unit) {
    Slot& slot = _slots[static_cast<size_t>(unit.slot())];
    size_t position = unit._slot_position;
    if (position < slot.enabled) {
        swap_positions(slot, position, slot.enabled - 1);
        position = slot.enabled - 1;
        --slot.enabled;
    }
    swap_positions(slot, position, slot.units.size() - 1);
    slot.units.pop_back();
    set_updating(unit, false);
    remove_from_pool(unit);
    const auto count = _type_counts.find(unit.type_name());
    if (count != _type_counts.end() && --count->second == 0)
        _type_counts.erase(count);
    --_num_units;
}

void UnitManager::detach_unit(Unit* unit) {
    if (!unit || unit->_manager != this || unit->_taken_out)
        return;
    if (!unit->_pending_deletion)
        take_out(*unit);
    else
        _pending_deletions.erase(std::remove(_pending_deletions.begin(), _pending_deletions.end(), unit),
                                 _pending_deletions.end());
    unit->_pending_deletion = false;
    unit->_taken_out = true;
    unit->_manager = nullptr;
    // Out of the world's culling groups: whoever takes the unit draws its model.
    if (unit->_scene_model)
        unit->_scene_model->detach();
}

void UnitManager::request_deletion(Unit* unit) {
    // Out of every list at once: searches and policies no longer see it.
    take_out(*unit);
    unit->_pending_deletion = true;
    _pending_deletions.push_back(unit);
}

void UnitManager::delete_unit(Unit* unit) {
    if (!unit || unit->_manager != this || unit->_pending_deletion)
        return;
    request_deletion(unit);
    if (_walks == 0)
        flush_deletions();
}

void UnitManager::delete_all_units() {
    for (Slot& slot : _slots)
        while (!slot.units.empty())
            request_deletion(slot.units.back());
    if (_walks == 0)
        flush_deletions();
}

void UnitManager::flush_deletions() {
    while (!_pending_deletions.empty()) {
        std::vector<Unit*> deleting;
        deleting.swap(_pending_deletions);
        for (Unit* unit : deleting) {
            // The effects on a unit, or on one of its bodies, end with it.
            if (_world && _world->physic_effect_manager())
                _world->physic_effect_manager()->stop_unit(unit);
            // Whatever path deleted it, the highlighter lets go first.
            _highlighter->remove_unit(unit);
            unit->_manager = nullptr;
            delete unit;
        }
    }
}

void UnitManager::register_script_methods(kvl::script::ClassBinding<UnitManager>& binding) {
    binding.method<&UnitManager::unit_highlighter_script>("unit_highlighter");
}

void UnitManager::walk_slots(kvl::Collector<Unit*>& collector, const SlotMask& mask, bool enabled_only) {
    {
        Walk walk(*this);
        for (int32_t number = 0; number < 64; ++number) {
            if (!mask.test(number))
                continue;
            Slot& slot = _slots[static_cast<size_t>(number)];
            // A collector may delete or disable units: the walk reads a copy.
            const size_t count = enabled_only ? slot.enabled : slot.units.size();
            const std::vector<Unit*> units(slot.units.begin(), slot.units.begin() + static_cast<ptrdiff_t>(count));
            for (Unit* unit : units) {
                if (unit->_pending_deletion || unit->_manager != this)
                    continue;
                collector.collect(unit);
            }
        }
    }
    collector.end_of_query(false);
}

void UnitManager::get_units(kvl::Collector<Unit*>& collector, const SlotMask& mask) {
    walk_slots(collector, mask, false);
}

void UnitManager::get_enabled_units(kvl::Collector<Unit*>& collector, const SlotMask& mask) {
    walk_slots(collector, mask, true);
}

void UnitManager::update(float delta, bool extensions_last) {
    _time += static_cast<double>(delta);
    delete_timed_out();
    Walk walk(*this);
    // Units that start or stop needing updates meanwhile move in the list:
    // the walk reads a copy and skips the ones that left.
    const std::vector<Unit*> units = _updating;
    for (Unit* unit : units) {
        if (unit->_pending_deletion || unit->_manager != this || unit->_update_position == Unit::NOT_UPDATING)
            continue;
        unit->update(delta, !extensions_last);
        if (!unit->_pending_deletion && unit->_manager == this)
            unit->check_world_bounds();
    }
    // Inside the walk: a unit deleted meanwhile is still there, waiting.
    std::vector<std::pair<Unit*, float>> delayed;
    delayed.swap(_delayed_modifiers);
    for (const auto& [unit, step] : delayed)
        if (!unit->_pending_deletion && unit->_scene_model && unit->_scene_model->animator())
            unit->_scene_model->animator()->update_delayed_modifiers(step);
}

void UnitManager::update_scene_models() {
    Walk walk(*this);
    const std::vector<Unit*> units = _updating;
    for (Unit* unit : units)
        if (!unit->_pending_deletion && unit->_manager == this && unit->_update_position != Unit::NOT_UPDATING)
            unit->update_scene_model();
}

void UnitManager::update_extensions(float delta) {
    Walk walk(*this);
    const std::vector<Unit*> units = _updating;
    for (Unit* unit : units) {
        if (unit->_pending_deletion || unit->_manager != this || unit->_update_position == Unit::NOT_UPDATING)
            continue;
        unit->update_extensions(delta);
    }
}

void UnitManager::set_slot_policy(int32_t slot_number, SlotPolicyKind kind, int32_t low, int32_t high,
                                  float seconds) {
    (void)SlotMask(slot_number);
    Slot& slot = _slots[static_cast<size_t>(slot_number)];
    SlotPolicy policy;
    policy.kind = kind;
    policy.high = std::max(high, 1);
    policy.low = kind == SlotPolicyKind::DUAL_LIMITED ? std::clamp(low, 1, policy.high) : policy.high;
    policy.seconds = seconds;
    slot.policy = policy;
    slot.pool.clear();
    if (!policy.keeps_pool())
        return;
    // Units already in the slot join the pool in the order they were made.
    std::vector<Unit*> units(slot.units.begin(), slot.units.end());
    std::sort(units.begin(), units.end(), [](const Unit* a, const Unit* b) { return a->number() < b->number(); });
    slot.pool.assign(units.begin(), units.end());
    Walk walk(*this);
    enforce_limit(slot_number);
}

std::vector<Unit*> UnitManager::policy_units(int32_t slot) const {
    const std::deque<Unit*>& pool = _slots.at(static_cast<size_t>(slot)).pool;
    return std::vector<Unit*>(pool.begin(), pool.end());
}

size_t UnitManager::num_units_of_type(kvl::idstring type) const {
    const auto found = _type_counts.find(type);
    return found == _type_counts.end() ? 0 : found->second;
}

namespace {
namespace unit_manager_detail {

// Through the world when there is one: its lock may refuse.
void delete_through_world(World* world, UnitManager& manager, Unit* unit) {
    if (world)
        world->delete_unit(unit);
    else
        manager.delete_unit(unit);
}

} // namespace unit_manager_detail
} // namespace

void UnitManager::enforce_limit(int32_t slot_number) {
    Slot& slot = _slots[static_cast<size_t>(slot_number)];
    if (!slot.policy.limits_count() || slot.pool.size() <= static_cast<size_t>(slot.policy.high))
        return;
    const size_t excess = slot.pool.size() - static_cast<size_t>(slot.policy.low);
    const std::vector<Unit*> oldest(slot.pool.begin(), slot.pool.begin() + static_cast<ptrdiff_t>(excess));
    for (Unit* unit : oldest)
        unit_manager_detail::delete_through_world(_world, *this, unit);
}

void UnitManager::delete_timed_out() {
    std::vector<Unit*> expired;
    for (const Slot& slot : _slots) {
        if (!slot.policy.limits_age())
            continue;
        for (Unit* unit : slot.pool) {
            if (unit->_spawn_time + static_cast<double>(slot.policy.seconds) > _time)
                break;
            expired.push_back(unit);
        }
    }
    Walk walk(*this);
    for (Unit* unit : expired)
        unit_manager_detail::delete_through_world(_world, *this, unit);
}
