#pragma once
// Modifiers correct the blended pose before it reaches the scene objects.
// A Modifier is the shared definition read from the definition file; a
// ModifierInstance is one unit's working copy, with the weight it fades in
// and out by. The blender applies the instances in the order their
// definitions were loaded.
#include "animation/blending/pose_entry.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class Node;
}

namespace animation {

class AnimatableSet;
class ModifierInstance;
class StateMachineInstance;

// As a fade time: take the instance's own default.
inline constexpr float USE_DEFAULT_TIME = -FLT_MAX;

class Modifier {
public:
    explicit Modifier(AnimatableSet* animatable_set) : _animatable_set(animatable_set) {}
    Modifier(const Modifier&) = delete;
    Modifier& operator=(const Modifier&) = delete;
    virtual ~Modifier() = default;

    // Reads "name", "blend_in" and "blend_out" where present, then takes the
    // next load-order number.
    virtual void load(const kvl::Node& node);
    virtual ModifierInstance* create_instance(StateMachineInstance* instance) = 0;

    // The definition of the element's "type" for the set, loaded; null after
    // the "Invalid modifier type" line for a type no kind answers to.
    static std::unique_ptr<Modifier> create(AnimatableSet* animatable_set, const kvl::Node& node);
    // The last load-order number given, process-wide.
    static int32_t last_order();

    kvl::idstring _name;
    AnimatableSet* _animatable_set;
    float _blend_in = 0.0f;
    float _blend_out = 0.0f;
    int32_t _order = 0;
};

class ModifierInstance : public kvl::ScriptReference<ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xA0D9D1C3;
    static constexpr const char* TYPE_NAME = "ModifierInstance";

    explicit ModifierInstance(Modifier* modifier)
        : _modifier(modifier), _blend_in(modifier->_blend_in), _blend_out(modifier->_blend_out) {}

    virtual void reset();
    virtual void blend_in(float time);
    virtual void blend_out(float time);
    virtual bool is_finished() const { return _target_weight == 0.0f && _weight == 0.0f; }
    virtual void on_removed() {}
    virtual void update_blend(float step);
    // Sees the pose as the animations left it: every prepare of a pass runs
    // before the pass's first apply.
    virtual void prepare(std::vector<PoseEntry>& pose) { (void)pose; }
    virtual void apply(std::vector<PoseEntry>& pose) = 0;
    virtual bool is_delayed() const { return false; }

    Modifier* modifier() const { return _modifier; }

    Modifier* _modifier;
    float _blend_in;
    float _blend_out;
    int32_t _smooth = 1;
    float _fade_time = 0.0f;
    float _fade_elapsed = 0.0f;
    float _weight = 0.0f;
    float _fade_start_weight = 0.0f;
    float _target_weight = 0.0f;
};

} // namespace animation
