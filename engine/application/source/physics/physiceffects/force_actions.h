#pragma once
// The actions that push things about: force, push, acceleration and
// rotational acceleration. Body forms may pass a share of their work on to
// the bodies joined to the acted-on body by enabled constraints.
#include "physics/physiceffects/effect_instances.h"

#include <vector>

namespace PhysicsEffects {

// The bodies joined to the body, directly or through others, by the enabled
// constraints of its unit's scene model; the body itself is not among them.
// A body without a unit has none.
std::vector<ps3_name_collision::Body*> constraint_linked_bodies(ps3_name_collision::Body& body);

class ForceActionInstance : public ActionInstance {
public:
    explicit ForceActionInstance(ForceAction* action) : _action(action) {}
    void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                       kvl::ScriptRef callback) override;
    void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target, kvl::ScriptRef callback) override;

private:
    ForceAction* _action;
};

class PushActionInstance : public ActionInstance {
public:
    explicit PushActionInstance(PushAction* action) : _action(action) {}
    void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                       kvl::ScriptRef callback) override;
    void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target, kvl::ScriptRef callback) override;
    bool ready(EffectManager& env) override;
    void advance(EffectManager& env) override;
    bool done() const override { return _done; }
    bool single_shot() const override { return !_action->has_delay; }
    float next_time() const { return _next_time; }

private:
    PushAction* _action;
    float _next_time = 0.0f;
    bool _done = false;
};

class AccelerationActionInstance : public ActionInstance {
public:
    explicit AccelerationActionInstance(AccelerationAction* action) : _action(action) {}
    void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                       kvl::ScriptRef callback) override;
    void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target, kvl::ScriptRef callback) override;

private:
    AccelerationAction* _action;
};

class RotAccelerationActionInstance : public ActionInstance {
public:
    explicit RotAccelerationActionInstance(RotAccelerationAction* action) : _action(action) {}
    void apply_to_body(EffectManager& env, ps3_name_collision::Body& body, const EffectTarget& target,
                       kvl::ScriptRef callback) override;
    void apply_to_unit(EffectManager& env, Unit& unit, const EffectTarget& target, kvl::ScriptRef callback) override;

private:
    RotAccelerationAction* _action;
};

} // namespace PhysicsEffects
