#pragma once
// Where keys fire to. A target only queues: the unit's state machine
// instance carries the actions out after the unit's animation pass, when
// nothing of the pass can be disturbed by what they do.
#include "animation/triggers/trigger_action.h"

#include "korvelx/utility/threads/weak_pointer.h"

class Unit;

namespace animation {

class StateMachineInstance;

class Trigger {
public:
    explicit Trigger(Unit* unit);
    Trigger(const Trigger&) = delete;
    Trigger& operator=(const Trigger&) = delete;
    virtual ~Trigger();

    virtual void fire(const TriggerAction& action) = 0;
    // Null once the unit is gone.
    Unit* unit() const { return _unit.get(); }

private:
    kvl::WeakPointer<Unit> _unit;
};

class UnitTrigger : public Trigger {
public:
    UnitTrigger(Unit* unit, StateMachineInstance* instance) : Trigger(unit), _instance(instance) {}

    // Queues a copy of the action while the unit lives.
    void fire(const TriggerAction& action) override;
    // Carries the action out; nothing once the unit is gone.
    void execute(const TriggerAction& action);

private:
    StateMachineInstance* _instance;
};

} // namespace animation
