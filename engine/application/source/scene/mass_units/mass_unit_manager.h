#pragma once
// The mass unit manager: a small record for every placed mass unit, and, by
// distance to the viewers, which of them a live enabled unit stands for.
// Unit types come from the unit database's "mass" elements, their method
// and distances from the "mass_unit" settings by category and level.
#include "scene/mass_units/mass_unit_container.h"
#include "scene/mass_units/mass_unit_manager_interface.h"

#include "korvelx/render/render_state_object.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class Node;
}

struct MassUnitTypeSettings {
    kvl::idstring method{"pool"};
    float in = 1000.0f;
    float out = 2000.0f;
};

class MassUnitManager : public MassUnitManagerInterface, public kvl::RenderStateObject {
public:
    using SettingsKey = std::pair<kvl::idstring, kvl::idstring>;

    // Reads the project database's "mass_unit" settings entry, when there is one.
    MassUnitManager();
    // With the settings node given (null for none), for tests and tools.
    explicit MassUnitManager(const kvl::Node* settings);
    ~MassUnitManager() override;

    // Set once the first program's "init" has run; enable spawning reads it.
    static bool program_started();
    static void set_program_started(bool started);

    static uint32_t pack_rotation(const kvl::GQuat& rotation) { return mass_unit::pack_rotation(rotation); }
    static kvl::GQuat unpack_rotation(uint32_t packed) { return mass_unit::unpack_rotation(packed); }
    static uint32_t estimate_pool_size(const std::vector<kvl::Vector3>& positions, float out) {
        return mass_unit::estimate_pool_size(positions, out);
    }

    void set_settings_level(const std::string& level) override { _settings_level = level; }
    const std::string& settings_level() const { return _settings_level; }
    void register_unit_type(kvl::idstring name, const kvl::XMLNode& node) override;
    Unit* spawn_unit(lua_State* L, kvl::idstring name, const kvl::Vector3& position,
                     const kvl::GQuat& rotation) override;
    bool adopt_unit(Unit& unit) override;
    bool can_spawn_unit(kvl::idstring name) const override;
    void delete_all_units() override;
    void set_visibility(bool visible) override;
    void delete_units(kvl::idstring name) override;
    void set_full_physics_simulation(bool on) override { _enable_container.set_full_physics_simulation(on); }
    std::vector<kvl::Vector3> unit_positions(kvl::idstring name) const override;
    std::vector<kvl::GQuat> unit_rotations(kvl::idstring name) const override;
    std::vector<kvl::idstring> pool_spawned_types_loaded() const override;
    void set_frequency(kvl::idstring name, float percent) override { _frequencies[name] = percent; }
    void set_default_frequency(float percent) override { _default_frequency = percent; }
    void clear_frequencies() override;
    void save(const std::string& path) override;
    void load(lua_State* L, const std::string& path, const kvl::Vector3* offset, const Renames* renames) override;
    std::vector<std::string> list(const std::string& path) override;
    void update(float time_step) override;
    void collect_viewer(void* ignored) override;
    bool enabled() const override { return _enabled; }
    void set_enabled(bool enabled) override { _enabled = enabled; }
    bool frozen() const override { return _frozen.load(std::memory_order_relaxed); }
    void freeze(bool frozen) override { _frozen.store(frozen, std::memory_order_relaxed); }
    void jump(const kvl::Vector3& position) override;
    void add_external_viewer(Unit* unit) override;
    void remove_external_viewer(Unit* unit) override;

    // The render-state freeze: the viewers drawing collected become the
    // update's.
    void freeze(uint32_t flags) override;
    void freeze_viewers();
    // Appends a viewer directly, as drawing through a camera does.
    void add_collected_viewer(const MassUnitViewer& viewer) { _collected_viewers.push_back(viewer); }

    float frequency(kvl::idstring name) const;
    const MassUnitTypeSettings* type_settings(kvl::idstring category, kvl::idstring level) const;
    const std::vector<MassUnitViewer>& viewers() const { return _viewers; }
    const std::vector<MassUnitViewer>& collected_viewers() const { return _collected_viewers; }
    size_t num_external_viewers() const { return _external_viewers.size(); }
    MassUnitContainer& enable_container() { return _enable_container; }
    MassUnitContainer& pool_container() { return _pool_container; }

private:
    void read_settings(const kvl::Node& settings);
    // The enable container's records of an enable type, else the pool's.
    void gather(kvl::idstring name, std::vector<MassUnit>& out) const;

    MassUnitContainer _enable_container{MassUnitContainer::ENABLE};
    MassUnitContainer _pool_container{MassUnitContainer::POOL};
    std::vector<MassUnitViewer> _viewers;
    std::vector<MassUnitViewer> _collected_viewers;
    bool _enabled = true;
    // Set by scripts on the main thread, read by drawing on the render thread.
    std::atomic<bool> _frozen{false};
    bool _jump_pending = false;
    kvl::Vector3 _jump_position;
    std::vector<kvl::WeakPointer<Unit>> _external_viewers;
    std::map<kvl::idstring, float> _frequencies;
    float _default_frequency = 100.0f;
    std::string _settings_level;
    std::map<SettingsKey, MassUnitTypeSettings> _type_settings;
};
