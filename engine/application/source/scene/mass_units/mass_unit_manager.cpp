#include "scene/mass_units/mass_unit_manager.h"

#include "render/application_viewport.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <atomic>

namespace mass_unit_manager_detail {

std::atomic<bool> program_started_flag{false};

const kvl::idstring& pool_name() {
    static const kvl::idstring name("pool");
    return name;
}

const kvl::idstring& enable_name() {
    static const kvl::idstring name("enable");
    return name;
}

// The node's "in", "out" and "method", where it has them.
template <class NodeType>
void override_type_settings(const NodeType& node, MassUnitTypeSettings& settings) {
    static const kvl::idstring IN("in"), OUT("out"), METHOD("method");
    node.get_float_parameter(IN, settings.in);
    node.get_float_parameter(OUT, settings.out);
    settings.method = node.parameter_id_or_default(METHOD, settings.method);
}

bool freezer_active() {
    const kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance();
    return freezer && freezer->active();
}

} // namespace mass_unit_manager_detail

namespace mumd = mass_unit_manager_detail;

bool MassUnitManager::program_started() { return mumd::program_started_flag.load(std::memory_order_acquire); }

void MassUnitManager::set_program_started(bool started) {
    mumd::program_started_flag.store(started, std::memory_order_release);
}

MassUnitManager::MassUnitManager() : MassUnitManager(nullptr) {
    if (kvl::MainDatabase* database = kvl::MainDatabase::instance()) {
        const kvl::DatabaseEntry& entry = database->lookup(kvl::idstring("settings"), kvl::idstring("mass_unit"));
        if (entry.valid()) {
            kvl::Node node;
            database->read_entry_node(entry, node);
            read_settings(node);
        }
    }
}

MassUnitManager::MassUnitManager(const kvl::Node* settings) {
    if (mumd::freezer_active())
        kvl::RenderStateFreezer::instance()->add_to_static_queue(this, 0);
    if (settings)
        read_settings(*settings);
}

MassUnitManager::~MassUnitManager() = default;

void MassUnitManager::read_settings(const kvl::Node& settings) {
    static const kvl::idstring NAME("name"), LEVEL("level"), IN("in"), OUT("out"), METHOD("method");
    for (const kvl::Node& child : settings.children()) {
        kvl::idstring category, level;
        child.get_parameter(NAME, category);
        child.get_parameter(LEVEL, level);
        MassUnitTypeSettings value;
        child.get_parameter(METHOD, value.method);
        child.get_parameter(IN, value.in);
        child.get_parameter(OUT, value.out);
        _type_settings[{category, level}] = value;
    }
}

const MassUnitTypeSettings* MassUnitManager::type_settings(kvl::idstring category, kvl::idstring level) const {
    const auto found = _type_settings.find({category, level});
    return found == _type_settings.end() ? nullptr : &found->second;
}

void MassUnitManager::register_unit_type(kvl::idstring name, const kvl::XMLNode& node) {
    static const kvl::idstring CATEGORY("category"), DEFAULT("default"), SPAWN("spawn");
    MassUnitTypeSettings settings;
    const kvl::idstring category = node.parameter_id_or_default(CATEGORY, kvl::idstring());
    SettingsKey key{category, kvl::idstring(_settings_level.c_str())};
    if (!_type_settings.count(key))
        key = {category, DEFAULT};
    if (!category.empty() && !category.is_null())
        settings = _type_settings[key];
    mumd::override_type_settings(node, settings);
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || child->name() != SPAWN)
            continue;
        mumd::override_type_settings(*child, settings);
        if (settings.in + 100.0f > settings.out)
            settings.out = settings.in + 100.0f;
    }
    MassUnitContainer* container = nullptr;
    if (settings.method == mumd::pool_name())
        container = &_pool_container;
    else if (settings.method == mumd::enable_name())
        container = &_enable_container;
    if (!container)
        return;
    PoolType& type = container->type(name);
    type.in = settings.in;
    type.out = settings.out;
}

Unit* MassUnitManager::spawn_unit(lua_State* L, kvl::idstring name, const kvl::Vector3& position,
                                  const kvl::GQuat& rotation) {
    if (!_enabled) {
        World* world = World::instance();
        return world ? world->spawn_unit(L, name, position, rotation) : nullptr;
    }
    if (_enable_container.has_type(name))
        return _enable_container.spawn_enable(L, name, position, rotation);
    if (_pool_container.has_type(name))
        _pool_container.spawn_pool(name, position, rotation);
    return nullptr;
}

bool MassUnitManager::adopt_unit(Unit& unit) {
    if (!_enabled || !_enable_container.has_type(unit.type_name()))
        return false;
    _enable_container.adopt(unit);
    return true;
}

bool MassUnitManager::can_spawn_unit(kvl::idstring name) const {
    return _enable_container.has_type(name) || _pool_container.has_type(name);
}

void MassUnitManager::delete_all_units() {
    _external_viewers.clear();
    _enable_container.delete_all();
    _pool_container.delete_all();
}

void MassUnitManager::delete_units(kvl::idstring name) {
    _enable_container.delete_units(name);
    _pool_container.delete_units(name);
}

void MassUnitManager::set_visibility(bool visible) {
    for (MassUnitContainer* container : {&_enable_container, &_pool_container})
        for (const ActiveMassUnit& entry : container->active())
            if (Unit* unit = entry.unit.get()) {
                unit->set_visible(visible);
                if (SceneModel* model = unit->scene_model())
                    model->set_visible(unit->enabled() && visible);
            }
    freeze(!visible);
}

void MassUnitManager::gather(kvl::idstring name, std::vector<MassUnit>& out) const {
    if (_enable_container.has_type(name))
        _enable_container.gather(name, out);
    else if (_pool_container.has_type(name))
        _pool_container.gather(name, out);
}

std::vector<kvl::Vector3> MassUnitManager::unit_positions(kvl::idstring name) const {
    std::vector<MassUnit> records;
    gather(name, records);
    std::vector<kvl::Vector3> positions;
    positions.reserve(records.size());
    for (const MassUnit& record : records)
        positions.push_back(record._pos);
    return positions;
}

std::vector<kvl::GQuat> MassUnitManager::unit_rotations(kvl::idstring name) const {
    std::vector<MassUnit> records;
    gather(name, records);
    std::vector<kvl::GQuat> rotations;
    rotations.reserve(records.size());
    for (const MassUnit& record : records)
        rotations.push_back(unpack_rotation(record._rotation));
    return rotations;
}

std::vector<kvl::idstring> MassUnitManager::pool_spawned_types_loaded() const {
    std::vector<kvl::idstring> names;
    for (const auto& [name, type] : _pool_container.types()) {
        std::vector<MassUnit> records;
        gather(name, records);
        if (!records.empty())
            names.push_back(name);
    }
    return names;
}

void MassUnitManager::clear_frequencies() {
    _frequencies.clear();
    _default_frequency = 100.0f;
}

float MassUnitManager::frequency(kvl::idstring name) const {
    const auto found = _frequencies.find(name);
    return found == _frequencies.end() ? _default_frequency : found->second;
}

void MassUnitManager::jump(const kvl::Vector3& position) {
    _jump_pending = true;
    _jump_position = position;
}

void MassUnitManager::add_external_viewer(Unit* unit) {
    if (!unit)
        return;
    for (const kvl::WeakPointer<Unit>& viewer : _external_viewers)
        if (viewer.get() == unit)
            return;
    _external_viewers.emplace_back(unit);
}

void MassUnitManager::remove_external_viewer(Unit* unit) {
    const auto found = std::find_if(_external_viewers.begin(), _external_viewers.end(),
                                    [unit](const kvl::WeakPointer<Unit>& viewer) { return viewer.get() == unit; });
    if (found != _external_viewers.end())
        _external_viewers.erase(found);
}

void MassUnitManager::freeze(uint32_t) { freeze_viewers(); }

void MassUnitManager::freeze_viewers() {
    if (_jump_pending && !_collected_viewers.empty()) {
        MassUnitViewer viewer = _collected_viewers.front();
        viewer.transform.set_row(3, _jump_position);
        _viewers.assign(1, viewer);
        _jump_pending = false;
    } else {
        _viewers = _collected_viewers;
    }
    _collected_viewers.clear();
}

void MassUnitManager::collect_viewer(void*) {
    if (_frozen)
        return;
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->camera || !environment->viewport ||
        !environment->viewport->is_a(ApplicationViewPort::TYPE_ID))
        return;
    // The render copies: under threaded rendering the main thread moves the
    // live camera while this frame is drawn.
    const kvl::Camera& camera = *environment->camera;
    _collected_viewers.push_back({camera.render_world_transform(), camera.render_frustum()});
}

void MassUnitManager::update(float) {
    if (_frozen)
        return;
    if (!mumd::freezer_active())
        freeze_viewers();
    if (_viewers.empty())
        return;
    // The external viewers join a copy: the list drawing filled stays as the
    // freeze left it.
    std::vector<MassUnitViewer> viewers = _viewers;
    for (size_t i = 0; i < _external_viewers.size();) {
        Unit* unit = _external_viewers[i].get();
        if (!unit) {
            _external_viewers.erase(_external_viewers.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        MassUnitViewer viewer = _viewers.front();
        viewer.transform.set_row(3, unit->transform().translation());
        viewers.push_back(viewer);
        ++i;
    }
    _enable_container.update(viewers);
    _pool_container.update(viewers);
}
