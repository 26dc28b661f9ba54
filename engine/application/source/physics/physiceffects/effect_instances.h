#pragma once
// The running side of physical effects: what an effect acts on, the effect
// instance that starts its applied actions when their time comes and runs
// them every step, and the applied action and action instances.
#include "physics/physiceffects/effect_definitions.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"

#include "korvelx/utility/maths/matrix4.h"

#include <memory>
#include <string>
#include <vector>

namespace PhysicsEffects {

// What an effect acts on, held weakly: a gone unit, body or object reads as
// absent.
struct EffectTarget {
    kvl::WeakPointer<Unit> unit;
    kvl::WeakPointer<ps3_name_collision::Body> body;
    kvl::WeakPointer<kvl::Object3D> object;
    kvl::Vector3 position;
    bool has_position = false;

    // The object's, the unit's, the body's or the position's transform, the
    // first that exists; else the identity and an ERR line.
    kvl::Matrix4 matrix() const;
    // The unit, or the unit of the body.
    bool matches(const Unit* other) const;
};

// Seconds of the "game" timer.
float now();

// Does the work of one action on one body or unit.
class ActionInstance {
public:
    virtual ~ActionInstance() = default;
    virtual void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                               kvl::ScriptRef callback) = 0;
    virtual void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target,
                               kvl::ScriptRef callback) = 0;
    virtual bool ready(EffectManager&) { return true; }
    virtual void advance(EffectManager&) {}
    virtual bool done() const { return false; }
    virtual bool single_shot() const { return false; }
    virtual bool contains(EffectManager&, const EffectTarget&, const kvl::Vector3&) { return true; }
    virtual bool has_command(const std::string&) const { return false; }
    virtual PhysicEffectResults command(EffectManager& env, const EffectTarget& target, const std::string& name,
                                        lua_State* L, int first, int last);
};

class AppliedActionInstance {
public:
    AppliedActionInstance(AppliedAction* definition, const EffectTarget& target, const kvl::ScriptRef& callback);
    virtual ~AppliedActionInstance();
    AppliedActionInstance(const AppliedActionInstance&) = delete;
    AppliedActionInstance& operator=(const AppliedActionInstance&) = delete;

    // Writes t.
    virtual void process(EffectManager& env);
    virtual bool finished(EffectManager& env);
    virtual bool contains(EffectManager&, const kvl::Vector3&) { return false; }
    virtual bool has_command(const std::string& name) const;
    virtual PhysicEffectResults command(EffectManager& env, const std::string& name, lua_State* L, int first,
                                        int last);

    AppliedAction* definition() const { return _definition; }
    ActionInstance* action() const { return _action.get(); }
    const EffectTarget& target() const { return _target; }
    float start_time() const { return _start_time; }

protected:
    AppliedAction* _definition;
    EffectTarget _target;
    kvl::ScriptRef _callback;
    float _start_time;
    std::unique_ptr<ActionInstance> _action;
};

class UnitActionInstance : public AppliedActionInstance {
public:
    using AppliedActionInstance::AppliedActionInstance;
    void process(EffectManager& env) override;
};

class BodyActionInstance : public AppliedActionInstance {
public:
    BodyActionInstance(BodyAction* definition, const EffectTarget& target, const kvl::ScriptRef& callback)
        : AppliedActionInstance(definition, target, callback), _body_action(definition) {}
    void process(EffectManager& env) override;

private:
    BodyAction* _body_action;
};

// Applies its action to what the shape finds around the source, refreshing
// that set every few steps; beyond the culling distance it does nothing and
// puts the shape's bodies to sleep.
class WorldActionInstance : public AppliedActionInstance {
public:
    WorldActionInstance(WorldAction* definition, const EffectTarget& target, const kvl::ScriptRef& callback)
        : AppliedActionInstance(definition, target, callback), _world_action(definition) {}
    void process(EffectManager& env) override;
    bool finished(EffectManager& env) override;
    bool contains(EffectManager& env, const kvl::Vector3& position) override;

    // The place the shape is put: the target's object, else the unit's object
    // named by "source", else the body's object; the target's unit and position.
    EffectTarget source() const;
    bool frozen() const { return _frozen; }
    size_t num_bodies() const { return _bodies.size(); }
    size_t num_units() const { return _units.size(); }

private:
    void write_source(EffectManager& env, const EffectTarget& source);

    WorldAction* _world_action;
    bool _frozen = false;
    int32_t _frames_since_refresh = 1000;
    std::vector<kvl::WeakPointer<Unit>> _units;
    std::vector<kvl::WeakPointer<ps3_name_collision::Body>> _bodies;
};

// Bullet has no force fields: with "physx_fluids" on the field is asked for
// once, is not made, and the action runs its time without one.
class ForceFieldActionInstance : public AppliedActionInstance {
public:
    using AppliedActionInstance::AppliedActionInstance;
    void process(EffectManager& env) override;
    bool finished(EffectManager& env) override;

private:
    bool _asked = false;
};

class EffectInstance : public Base {
public:
    // At most this many parameter values: param1 to param5.
    static constexpr int32_t MAX_PARAMETERS = 5;

    EffectInstance(Effect* effect, const EffectTarget& target, const kvl::ScriptRef& callback);
    ~EffectInstance() override;

    bool finished(EffectManager& env);
    void start_due_actions(EffectManager& env);
    void remove_finished_actions(EffectManager& env);
    void apply(EffectManager& env);
    // Grows the list with kind-0 values up to index; an index past the last
    // parameter is refused by the callers.
    void set_parameter(int32_t index, const ParameterValue& value);
    bool contains(EffectManager& env, const kvl::Vector3& position);
    PhysicEffectResults command(EffectManager& env, const std::string& name, lua_State* L, int first, int last);

    Effect* effect() const { return _effect; }
    const EffectTarget& target() const { return _target; }
    const std::vector<ParameterValue>& parameters() const { return _parameters; }
    size_t num_pending() const { return _pending.size(); }
    const std::vector<std::unique_ptr<AppliedActionInstance>>& running() const { return _running; }

    // The unit variables and param1 to param5.
    void write_variables(EffectManager& env);

private:
    Effect* _effect;
    EffectTarget _target;
    kvl::ScriptRef _callback;
    float _start_time;
    std::vector<AppliedAction*> _pending;
    std::vector<std::unique_ptr<AppliedActionInstance>> _running;
    std::vector<ParameterValue> _parameters;
};

// Writes the body or unit as the acted-on thing: target, its axes, velocity,
// mass, volume and area.
void write_acted_on(EffectManager& env, ps3_name_collision::Body& body);
void write_acted_on(EffectManager& env, Unit& unit);

} // namespace PhysicsEffects
