#pragma once
// The trigger keys of an animation-set entry, read from its "keys" child.
// The firing hooks are what a playing animation calls as it starts, passes
// a time window, loops and ends; they fire nothing yet: the list only
// records the element it was read from, so that an entry knows it has keys.
#include "korvelx/config/node.h"

namespace animation {

class AnimationBase;
class Trigger;

class TriggerList {
public:
    TriggerList() = default;
    explicit TriggerList(const kvl::Node& keys) : _keys(keys) {}
    virtual ~TriggerList() = default;

    const kvl::Node& keys_node() const { return _keys; }

    virtual void fire_enter(Trigger* target, bool strongest) const { (void)target, (void)strongest; }
    // The keys between the two phases (normalised times) of an animation of
    // that length; the animation gives its events.
    virtual void fire_window(float from_phase, float to_phase, float length, Trigger* target, bool strongest,
                             const AnimationBase& events) const {
        (void)from_phase, (void)to_phase, (void)length, (void)target, (void)strongest, (void)events;
    }
    virtual void fire_loop(Trigger* target, bool strongest) const { (void)target, (void)strongest; }
    virtual void fire_exit(Trigger* target, bool strongest) const { (void)target, (void)strongest; }

private:
    kvl::Node _keys;
};

} // namespace animation
