#pragma once
// The keys of a state or of an animation-set entry, read from its "keys"
// element, in document order, with the time base they were written in. A
// state made from a template fires the template's keys before its own.
#include "animation/statemachine/state_parse_context.h"
#include "animation/triggers/trigger_definition.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/config/node.h"

#include <vector>

namespace animation {

class AnimationTriggerAccessor;
class Trigger;

class TriggerList {
public:
    TriggerList() = default;
    // An animation-set entry's keys: relative times unless "timebase" says
    // otherwise, no constants.
    explicit TriggerList(const kvl::Node& keys);
    virtual ~TriggerList() = default;

    // Appends the "key" children; the context gives the time base unless
    // the element's "timebase" names one.
    void read(const kvl::Node& keys, const StateParseContext& context);
    // Fires the template's keys first; a second template is a failed check.
    void set_template(const TriggerList* parent);
    // A state that unblocks a group for itself without naming the state
    // gets its own name there, and an exit key that clears what it
    // unblocked unless one of the keys already does.
    void complete_unblocks(kvl::idstring state);

    const kvl::Node& keys_node() const { return _keys; }
    const std::vector<TriggerDefinition>& definitions() const { return _definitions; }
    const TriggerList* template_list() const { return _template; }
    bool relative() const { return _relative; }
    float time_scale() const { return _time_scale; }

    // Virtual so that tests can count what a playing animation fires.
    virtual void fire_enter(Trigger* target, bool strongest) const {
        fire_kind(TriggerDefinition::ENTER, target, strongest);
    }
    virtual void fire_exit(Trigger* target, bool strongest) const {
        fire_kind(TriggerDefinition::EXIT, target, strongest);
    }
    virtual void fire_loop(Trigger* target, bool strongest) const {
        fire_kind(TriggerDefinition::LOOP, target, strongest);
    }
    void fire_enter_strongest(Trigger* target, bool strongest) const {
        fire_kind(TriggerDefinition::ENTER_STRONGEST, target, strongest);
    }
    void fire_exit_strongest(Trigger* target, bool strongest) const {
        fire_kind(TriggerDefinition::EXIT_STRONGEST, target, strongest);
    }
    void fire_full_blend(Trigger* target, bool strongest) const {
        fire_kind(TriggerDefinition::FULL_BLEND, target, strongest);
    }
    // The timed keys between two fractions of a cycle of length seconds;
    // the accessor finds named animation triggers.
    virtual void fire_window(float from, float to, float length, Trigger* target, bool strongest,
                             const AnimationTriggerAccessor* accessor) const;

private:
    void fire_kind(int32_t kind, Trigger* target, bool strongest) const;

    kvl::Node _keys;
    std::vector<TriggerDefinition> _definitions;
    const TriggerList* _template = nullptr;
    bool _relative = false;
    float _time_scale = 1.0f;
};

} // namespace animation
