#include "scene/mass_units/mass_unit_container.h"

#include "scene/mass_units/mass_unit_manager.h"
#include "scene/models/scene_model.h"
#include "physics/bodies/body.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/utility/log.h"

#include <bit>
#include <cmath>
#include <utility>

namespace mass_unit_container_detail {

float entry_float(const Unit& unit, size_t entry, float fallback) {
    const int32_t* bits = unit.sparse_index().find(entry);
    return bits ? std::bit_cast<float>(*bits) : fallback;
}

void set_entry_float(Unit& unit, size_t entry, float value) {
    unit.sparse_index().set(entry, std::bit_cast<int32_t>(value));
}

bool any_body_awake(const Unit& unit) {
    for (ps3_name_collision::Body* body : unit.body_list())
        if (body->active())
            return true;
    return false;
}

void put_bodies_to_sleep(const Unit& unit) {
    for (ps3_name_collision::Body* body : unit.body_list())
        if (body->actor())
            body->put_to_sleep();
}

// A unit whose position no record can hold stays as it is, untracked.
bool report_unfit(const Unit& unit) {
    if (mass_unit::position_fits(unit.position()))
        return false;
    kvl::log_err << "[MassUnit] Pos too big" << std::endl;
    return true;
}

void refresh_update_need(Unit& unit) {
    if (SceneModel* model = unit.scene_model())
        model->refresh_awake_state();
    else
        unit.update_active_state();
}

} // namespace mass_unit_container_detail

namespace mucd = mass_unit_container_detail;

float mass_unit_viewer_dist2(const kvl::Vector3& p, const std::vector<MassUnitViewer>& viewers) {
    const auto dist2 = [&p](const MassUnitViewer& viewer) {
        const kvl::Vector3 v = viewer.position();
        const float dx = p.x - v.x, dy = p.y - v.y, dz = p.z - v.z;
        return dx * dx + dy * dy + dz * dz;
    };
    if (viewers.size() == 1)
        return dist2(viewers.front());
    float best = 1e20f;
    for (const MassUnitViewer& viewer : viewers)
        best = std::min(best, dist2(viewer));
    return best;
}

MassUnitContainer::MassUnitContainer(Method method) : _method(method) {}

MassUnitContainer::~MassUnitContainer() = default;

void MassUnitContainer::mark_enable_unit(Unit& unit, const PoolType& type) {
    if (SceneModel* model = unit.scene_model()) {
        if (_full_physics_simulation)
            model->set_switch_bodies(false);
        else
            model->set_switch_static_bodies(false);
    }
    unit.set_mass_unit(true);
    mucd::set_entry_float(unit, ENTRY_IN2, type.in * type.in);
    mucd::set_entry_float(unit, ENTRY_OUT2, type.out * type.out);
}

Unit* MassUnitContainer::spawn_enable(lua_State* L, kvl::idstring name, const kvl::Vector3& position,
                                      const kvl::GQuat& rotation) {
    PoolType& type = _types[name];
    MassUnit record(position, rotation);
    World* world = World::instance();
    Unit* unit = world ? world->spawn_unit(L, name, position, rotation) : nullptr;
    if (!unit)
        return nullptr;
    record._unit = mass_unit::UnitHandle(unit);
    mark_enable_unit(*unit, type);
    ++_count;
    _full_pass = true;
    if (MassUnitManager::program_started()) {
        unit->set_enabled(false);
        _bands.push(std::move(record));
        _bands.refile(static_cast<int32_t>(_bands.records().size()) - 1, MassUnitBands::LAST);
    } else {
        activate(record);
        _bands.push(std::move(record));
        _bands.move_to_band(static_cast<int32_t>(_bands.records().size()) - 1, MassUnitBands::LAST,
                            MassUnitBands::ACTIVE);
    }
    return unit;
}

void MassUnitContainer::spawn_pool(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation) {
    PoolType& type = _types[name];
    ++type.count;
    MassUnit record(position, rotation);
    record._type = name;
    _bands.push(std::move(record));
    _bands.refile(static_cast<int32_t>(_bands.records().size()) - 1, MassUnitBands::LAST);
    ++_count;
    _full_pass = true;
}

void MassUnitContainer::adopt(Unit& unit) {
    mark_enable_unit(unit, _types[unit.type_name()]);
    ++_count;
    MassUnit record(unit.position(), unit.rotation());
    record._unit = mass_unit::UnitHandle(&unit);
    _active.push_back({record._unit, record});
    _bands.push(std::move(record));
    _bands.move_to_band(static_cast<int32_t>(_bands.records().size()) - 1, MassUnitBands::LAST,
                        MassUnitBands::ACTIVE);
}

float MassUnitContainer::in2_of(const MassUnit& record) const {
    if (_method == ENABLE) {
        const Unit* unit = record._unit.get();
        return unit ? mucd::entry_float(*unit, ENTRY_IN2, 1e6f) : 1e6f;
    }
    const auto found = _types.find(record._type);
    return found == _types.end() ? 1e6f : found->second.in * found->second.in;
}

float MassUnitContainer::out2_of(const Unit& unit) const {
    if (_method == ENABLE)
        return mucd::entry_float(unit, ENTRY_OUT2, 4e6f);
    const auto found = _types.find(unit.type_name());
    return found == _types.end() ? 4e6f : found->second.out * found->second.out;
}

void MassUnitContainer::update(const std::vector<MassUnitViewer>& viewers) {
    classify(viewers);
    activate_band();
    deactivation_pass(viewers);
    _full_pass = false;
}

void MassUnitContainer::classify(const std::vector<MassUnitViewer>& viewers) {
    const kvl::Vector3 viewer = viewers.front().position();
    const double dx = viewer.x - _last_viewer_position.x, dy = viewer.y - _last_viewer_position.y,
                 dz = viewer.z - _last_viewer_position.z;
    const float moved = static_cast<float>(std::sqrt(static_cast<long double>(dx * dx + dy * dy + dz * dz)));
    _last_viewer_position = viewer;
    std::vector<MassUnit>& records = _bands.records();

    for (int i = MassUnitBands::FIRST_RING; i < MassUnitBands::NUM_BANDS; ++i) {
        const int32_t n = _bands.band(i).size();
        float factor = 1.0f;
        if (i == 3)
            factor = moved / (0.5f * _bands.band(3).inner);
        else if (i > 3)
            factor = moved / (_bands.band(i - 1).outer - _bands.band(i - 1).inner);
        int32_t steps = static_cast<int32_t>(static_cast<float>(n) * factor + 10.0f);
        if (steps > n || _full_pass || moved > 2000.0f)
            steps = n;

        int32_t cursor = _bands.band(i).cursor;
        for (int32_t step = 0; step < steps; ++step) {
            const MassUnitBand& band = _bands.band(i);
            if (band.size() == 0)
                break;
            ++cursor;
            if (cursor < band.first || cursor >= band.end)
                cursor = band.first;
            MassUnit& record = records[cursor];
            if (_method == ENABLE) {
                const Unit* unit = record._unit.get();
                if (!unit || unit->dead()) {
                    _bands.remove(i, cursor);
                    continue;
                }
            }
            const float key = mass_unit::distance_key(mass_unit_viewer_dist2(record._pos, viewers), in2_of(record));
            record._distance_key = key;
            if (key == 0.0f)
                _bands.move_to_band(cursor, i, MassUnitBands::TO_ACTIVATE);
            else if (!band.keeps(key))
                _bands.refile(cursor, i);
        }
        _bands.band(i).cursor = cursor;
    }
}

void MassUnitContainer::activate_band() {
    while (_bands.band(MassUnitBands::TO_ACTIVATE).size() > 0) {
        const int32_t index = _bands.band(MassUnitBands::TO_ACTIVATE).first;
        activate(_bands.records()[index]);
        _bands.move_to_band(index, MassUnitBands::TO_ACTIVATE, MassUnitBands::ACTIVE);
    }
}

void MassUnitContainer::activate(MassUnit& record) {
    if (_method == ENABLE) {
        Unit* unit = record._unit.get();
        if (!unit)
            return;
        unit->set_enabled(true);
        if (!_full_physics_simulation && !_full_pass && unit->sparse_index().value_or(ENTRY_ASLEEP, 0) != 0)
            mucd::put_bodies_to_sleep(*unit);
        mucd::refresh_update_need(*unit);
        _active.push_back({record._unit, record});
        return;
    }
    std::vector<ActiveMassUnit>& idle = _types[record._type]._free;
    while (!idle.empty()) {
        ActiveMassUnit entry = std::move(idle.back());
        idle.pop_back();
        Unit* unit = entry.unit.get();
        if (!unit || unit->dead())
            continue;
        unit->set_position(record._pos);
        unit->set_rotation(mass_unit::unpack_rotation(record._rotation));
        if (SceneModel* model = unit->scene_model())
            for (kvl::Animatable* animatable : model->update_list())
                animatable->apply_controllers();
        unit->set_enabled(true);
        mucd::refresh_update_need(*unit);
        entry.record = record;
        _active.push_back(std::move(entry));
        return;
    }
}

void MassUnitContainer::deactivation_pass(const std::vector<MassUnitViewer>& viewers) {
    const size_t visits = _active.size() / 30 + 1;
    for (size_t visit = 0; visit < visits && !_active.empty(); ++visit) {
        _deactivation_cursor = static_cast<uint32_t>((_deactivation_cursor + 1) % _active.size());
        ActiveMassUnit& entry = _active[_deactivation_cursor];
        Unit* unit = entry.unit.get();
        if (!unit || mucd::report_unfit(*unit)) {
            _active.erase(_active.begin() + _deactivation_cursor);
            continue;
        }
        const float dist2 = mass_unit_viewer_dist2(unit->position(), viewers);
        if (dist2 <= out2_of(*unit))
            continue;
        deactivate(entry, dist2);
        _active[_deactivation_cursor] = std::move(_active.back());
        _active.pop_back();
        --_deactivation_cursor;
    }
}

void MassUnitContainer::deactivate(ActiveMassUnit& entry, float dist2) {
    Unit& unit = *entry.unit.get();
    MassUnit record(unit.position(), unit.rotation(), dist2);
    if (_method == ENABLE) {
        record._unit = entry.unit;
        unit.sparse_index().set(ENTRY_ASLEEP, mucd::any_body_awake(unit) ? 0 : 1);
        unit.set_enabled(false);
    } else {
        record._type = unit.type_name();
        unit.set_enabled(false);
        _types[record._type]._free.push_back(std::move(entry));
    }
    // Any placeholder of band 0 will do: their positions are never read.
    if (_bands.band(MassUnitBands::ACTIVE).size() > 0) {
        _bands.records()[0] = std::move(record);
        _bands.refile(0, MassUnitBands::ACTIVE);
    } else {
        _bands.push(std::move(record));
        _bands.refile(static_cast<int32_t>(_bands.records().size()) - 1, MassUnitBands::LAST);
    }
}

void MassUnitContainer::gather(kvl::idstring name, std::vector<MassUnit>& out) const {
    const std::vector<MassUnit>& records = _bands.records();
    for (int32_t i = _bands.band(MassUnitBands::FIRST_RING).first; i < _bands.band(MassUnitBands::LAST).end; ++i) {
        const MassUnit& record = records[i];
        if (_method == ENABLE) {
            const Unit* unit = record._unit.get();
            if (!unit || unit->type_name() != name)
                continue;
        } else if (record._type != name) {
            continue;
        }
        out.push_back(record);
    }
    for (const ActiveMassUnit& entry : _active) {
        const Unit* unit = entry.unit.get();
        if (!unit || unit->type_name() != name || mucd::report_unfit(*unit))
            continue;
        MassUnit record(unit->position(), unit->rotation());
        record._type = name;
        out.push_back(std::move(record));
    }
}

void MassUnitContainer::delete_all() {
    if (_method == POOL) {
        // Every lent instance goes back to its pool first, to be deleted with it.
        for (ActiveMassUnit& entry : _active)
            if (Unit* unit = entry.unit.get()) {
                unit->set_enabled(false);
                _types[unit->type_name()]._free.push_back(std::move(entry));
            }
    }
    _count = 0;
    _bands.clear();
    _active.clear();
    if (_method == ENABLE)
        return;
    World* world = World::instance();
    for (auto& [name, type] : _types) {
        for (ActiveMassUnit& entry : type._free) {
            Unit* unit = entry.unit.get();
            if (unit && !unit->dead() && world)
                world->delete_unit(unit);
        }
        type._free.clear();
        type.count = 0;
    }
}

void MassUnitContainer::delete_units(kvl::idstring name) {
    World* world = World::instance();
    if (_method == ENABLE) {
        for (size_t i = 0; i < _active.size();) {
            Unit* unit = _active[i].unit.get();
            if (unit && unit->type_name() == name && world)
                world->delete_unit(unit);
            if (!_active[i].unit.get())
                _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(i));
            else if (_active[i].unit.get()->type_name() == name)
                _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    } else {
        for (size_t i = 0; i < _active.size();) {
            Unit* unit = _active[i].unit.get();
            if (unit && unit->type_name() != name) {
                ++i;
                continue;
            }
            if (unit)
                deactivate(_active[i], 1e20f);
            _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (int band = 0; band < MassUnitBands::NUM_BANDS; ++band) {
        for (int32_t i = _bands.band(band).first; i < _bands.band(band).end;) {
            const MassUnit& record = _bands.records()[i];
            bool goes;
            if (_method == ENABLE) {
                const Unit* unit = record._unit.get();
                goes = !unit || unit->type_name() == name;
            } else {
                goes = record._type == name;
            }
            if (goes)
                _bands.remove(band, i);
            else
                ++i;
        }
    }
    if (_method == POOL) {
        PoolType& type = _types[name];
        for (ActiveMassUnit& entry : type._free) {
            Unit* unit = entry.unit.get();
            if (unit && !unit->dead() && world)
                world->delete_unit(unit);
        }
        type._free.clear();
        type.count = 0;
    }
}

void MassUnitContainer::preload_pool(lua_State* L, kvl::idstring name, int32_t n) {
    PoolType& type = _types[name];
    World* world = World::instance();
    for (int32_t i = 0; i < n; ++i) {
        Unit* unit = world ? world->spawn_unit(L, name, kvl::Vector3(), kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f)) : nullptr;
        if (!unit)
            return;
        unit->set_mass_unit(true);
        unit->set_enabled(false);
        ActiveMassUnit entry;
        entry.unit = mass_unit::UnitHandle(unit);
        type._free.push_back(std::move(entry));
    }
    type._free.shrink_to_fit();
}
