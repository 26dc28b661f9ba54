#pragma once
// The mass unit manager as levels, saved games, the network and scripts see
// it: one process-wide object, the script class "MassUnitManagerInterface".
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/singleton.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Unit;

namespace kvl {
class XMLNode;
}

class MassUnitManagerInterface : public kvl::Singleton<MassUnitManagerInterface, kvl::EmptySingeltonTagStruct>,
                                 public kvl::ScriptReference<MassUnitManagerInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0xAD116AFD;
    static constexpr const char* TYPE_NAME = "MassUnitManagerInterface";
    static void register_script_methods(kvl::script::ClassBinding<MassUnitManagerInterface>& binding);

    using Renames = std::map<kvl::idstring, kvl::idstring>;

    MassUnitManagerInterface() { register_instance(this); }
    ~MassUnitManagerInterface() override = default;

    virtual void set_settings_level(const std::string& level) = 0;
    virtual void register_unit_type(kvl::idstring name, const kvl::XMLNode& node) = 0;
    virtual Unit* spawn_unit(lua_State* L, kvl::idstring name, const kvl::Vector3& position,
                             const kvl::GQuat& rotation) = 0;
    virtual bool adopt_unit(Unit& unit) = 0;
    virtual bool can_spawn_unit(kvl::idstring name) const = 0;
    virtual void delete_all_units() = 0;
    virtual void set_visibility(bool visible) = 0;
    virtual void delete_units(kvl::idstring name) = 0;
    virtual void set_full_physics_simulation(bool on) = 0;
    virtual std::vector<kvl::Vector3> unit_positions(kvl::idstring name) const = 0;
    virtual std::vector<kvl::GQuat> unit_rotations(kvl::idstring name) const = 0;
    virtual std::vector<kvl::idstring> pool_spawned_types_loaded() const = 0;
    virtual void set_frequency(kvl::idstring name, float percent) = 0;
    virtual void set_default_frequency(float percent) = 0;
    virtual void clear_frequencies() = 0;
    virtual void save(const std::string& path) = 0;
    // offset and renames may be null.
    virtual void load(lua_State* L, const std::string& path, const kvl::Vector3* offset, const Renames* renames) = 0;
    virtual std::vector<std::string> list(const std::string& path) = 0;
    virtual void update(float time_step) = 0;
    virtual void collect_viewer(void* ignored) = 0;
    virtual bool enabled() const = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual bool frozen() const = 0;
    virtual void freeze(bool frozen) = 0;
    virtual void jump(const kvl::Vector3& position) = 0;
    virtual void add_external_viewer(Unit* unit) = 0;
    virtual void remove_external_viewer(Unit* unit) = 0;
};
