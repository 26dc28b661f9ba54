#pragma once
// The placed units of one spawn method. "enable": every placed unit is a
// real unit, disabled while far from all viewers. "pool": placed units are
// records only; near a viewer an idle instance of the type's pool is lent,
// placed and enabled, and given back when the viewers leave. Each update
// re-examines a budget of records per distance band.
#include "scene/mass_units/mass_unit.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/matrix4.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <vector>

struct MassUnitViewer {
    kvl::Matrix4 transform;
    kvl::Frustum planes;

    kvl::Vector3 position() const { return transform.translation(); }
};

struct ActiveMassUnit {
    mass_unit::UnitHandle unit;
    MassUnit record;
};

// Distances in cm. The pool's idle instances are kept for the pool method
// only; the enable method reads in and out alone.
struct PoolType {
    float in = 1000.0f;
    float out = 2000.0f;
    int32_t count = 0;
    std::vector<ActiveMassUnit> _free;
};

class MassUnitContainer {
public:
    enum Method { ENABLE, POOL };
    // Written by type name in its text order.
    using Types = std::map<kvl::idstring, PoolType, kvl::IdstringTextLess>;

    // The sparse-index entries of enable units: in², out² (float bits) and
    // whether every body slept when the unit was last disabled.
    static constexpr size_t ENTRY_IN2 = 8;
    static constexpr size_t ENTRY_OUT2 = 9;
    static constexpr size_t ENTRY_ASLEEP = 10;

    explicit MassUnitContainer(Method method);
    // Releases records and lists; no unit is deleted.
    ~MassUnitContainer();
    MassUnitContainer(const MassUnitContainer&) = delete;
    MassUnitContainer& operator=(const MassUnitContainer&) = delete;

    Method method() const { return _method; }
    // Found or created.
    PoolType& type(kvl::idstring name) { return _types[name]; }
    bool has_type(kvl::idstring name) const { return _types.count(name) != 0; }
    const Types& types() const { return _types; }

    Unit* spawn_enable(lua_State* L, kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation);
    void spawn_pool(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation);
    void adopt(Unit& unit);

    // Classification, activation, the deactivation pass; the full pass ends.
    void update(const std::vector<MassUnitViewer>& viewers);

    // The type's placed units: ring records, then the active ones as they
    // stand now. A unit whose position cannot be a record is skipped.
    void gather(kvl::idstring name, std::vector<MassUnit>& out) const;

    void delete_all();
    void delete_units(kvl::idstring name);
    // n idle instances for the type's pool, spawned at the origin.
    void preload_pool(lua_State* L, kvl::idstring name, int32_t n);
    void trim() { _bands.shrink_to_fit(); }

    void set_full_physics_simulation(bool on) { _full_physics_simulation = on; }
    bool full_physics_simulation() const { return _full_physics_simulation; }
    bool full_pass() const { return _full_pass; }
    int32_t count() const { return _count; }
    const MassUnitBands& bands() const { return _bands; }
    const std::vector<ActiveMassUnit>& active() const { return _active; }
    std::vector<ActiveMassUnit>& active() { return _active; }

private:
    void classify(const std::vector<MassUnitViewer>& viewers);
    void activate_band();
    void activate(MassUnit& record);
    void deactivation_pass(const std::vector<MassUnitViewer>& viewers);
    // Hands the entry's unit back (disabled; to its pool for the pool
    // method) and files its new record; the entry stays for the caller.
    void deactivate(ActiveMassUnit& entry, float dist2);
    // The unit's in² (enable: its sparse entry; pool: its type's).
    float in2_of(const MassUnit& record) const;
    float out2_of(const Unit& unit) const;
    void mark_enable_unit(Unit& unit, const PoolType& type);

    Method _method;
    Types _types;
    int32_t _count = 0;
    kvl::Vector3 _last_viewer_position;
    MassUnitBands _bands;
    std::vector<ActiveMassUnit> _active;
    uint32_t _deactivation_cursor = 0;
    bool _full_pass = true;
    bool _full_physics_simulation = false;
};

// The smallest squared distance from the point to a viewer (1e20 for none).
float mass_unit_viewer_dist2(const kvl::Vector3& point, const std::vector<MassUnitViewer>& viewers);
