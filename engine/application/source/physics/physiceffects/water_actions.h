#pragma once
// Water: the water action finds the surface at each thing it acts on and
// files a contact for it; once per step the contacts table hands units their
// water level and gives bodies buoyancy, drag and rotational damping, from
// the part of their box under the surface. Things that came into or left the
// water call the effect's function with "enter" or "exit".
//
// Centimetres for positions and box sizes, m/s for velocities, kilograms,
// newtons, kg/m^3.
#include "physics/physiceffects/effect_instances.h"

#include "korvelx/utility/maths/oobb.h"

#include <array>
#include <map>

namespace kvl {
class LineObject3D;
}

namespace PhysicsEffects {

struct WaterSurface {
    float level = 0.0f;
    kvl::Vector3 velocity;
    kvl::Vector3 normal;
};

// A volume and the centroid of that volume.
struct VolumePart {
    float volume = 0.0f;
    kvl::Vector3 centroid;
};

VolumePart combine(const VolumePart& a, const VolumePart& b);
VolumePart remove(const VolumePart& a, const VolumePart& b);
VolumePart tetrahedron_part(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c,
                            const kvl::Vector3& d);
// The part of the tetrahedron below the plane through the point with that
// normal (a vertex is below when (v - point).normal < 0).
// With lines, its edges are drawn: grey while dry, yellow under water, and
// a partly wet one's submerged part in yellow over its grey whole.
VolumePart clip_tetrahedron(const std::array<kvl::Vector3, 4>& vertices, const kvl::Vector3& point,
                            const kvl::Vector3& normal, kvl::LineObject3D* lines = nullptr);
// The part of the box below the plane; cubic centimetres. The split into
// five tetrahedra is forced when every_case_split is set (it draws them, into
// lines when given).
VolumePart submerged_box_volume(const kvl::OOBB& box, const kvl::Vector3& point, const kvl::Vector3& normal,
                                bool every_case_split = false, kvl::LineObject3D* lines = nullptr);

class WaterActionInstance : public ActionInstance {
public:
    explicit WaterActionInstance(WaterAction* action) : _action(action) {}

    WaterSurface surface_at(EffectManager& env, const EffectTarget& target, const kvl::Vector3& position);
    bool raycast_surface(EffectManager& env, const EffectTarget& target, const kvl::Vector3& from,
                         const kvl::Vector3& to, float distance, kvl::Vector3& hit);

    void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                       kvl::ScriptRef callback) override;
    void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target, kvl::ScriptRef callback) override;
    bool contains(EffectManager& env, const EffectTarget& target, const kvl::Vector3& position) override;
    bool has_command(const std::string& name) const override;
    PhysicEffectResults command(EffectManager& env, const EffectTarget& target, const std::string& name,
                                lua_State* L, int first, int last) override;

    WaterAction* action() const { return _action; }

private:
    WaterAction* _action;
};

struct WaterContact {
    kvl::WeakPointer<Unit> unit;
    kvl::WeakPointer<ps3_name_collision::Body> body;
    float level = 0.0f;
    kvl::Vector3 velocity;
    kvl::Vector3 normal;
    bool touched = false;
    WaterAction* action = nullptr;
    kvl::ScriptRef callback;
    // Its body was named once as one that cannot float.
    bool reported = false;
};

// Every unit and body in water this step, the highest surface winning.
// Owned by the effect manager.
class WaterContacts {
public:
    ~WaterContacts();
    void register_unit(Unit& unit, const WaterSurface& surface, WaterAction* action, const kvl::ScriptRef& callback);
    void register_body(ps3_name_collision::Body& body, const WaterSurface& surface, WaterAction* action,
                       const kvl::ScriptRef& callback);
    // Once per step after every effect: levels to units, forces to bodies;
    // contacts no action filed this step are handled as dry, then dropped.
    void update(EffectManager& env);
    void clear();

    void process_unit(EffectManager& env, WaterContact& contact);
    void process_body(EffectManager& env, WaterContact& contact);

    const std::map<Unit*, WaterContact>& units() const { return _units; }
    const std::map<ps3_name_collision::Body*, WaterContact>& bodies() const { return _bodies; }

private:
    std::map<Unit*, WaterContact> _units;
    std::map<ps3_name_collision::Body*, WaterContact> _bodies;
};

} // namespace PhysicsEffects
