#include "animation/modifiers/dynamic_link_modifier.h"

#include "animation/definitions/animatable_set.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/method_stub.h"

namespace {
namespace dynamic_link_detail {

// Drops the projective column the products carry along: (0, 0, 0, 1).
void clear_fourth_column(kvl::Matrix4& m) {
    m.m[0][3] = 0.0f;
    m.m[1][3] = 0.0f;
    m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

} // namespace dynamic_link_detail
} // namespace

namespace animation {

ModifierInstance* DynamicLinkModifier::create_instance(StateMachineInstance* instance) {
    return new DynamicLinkModifierInstance(this, instance);
}

DynamicLinkModifierInstance::DynamicLinkModifierInstance(DynamicLinkModifier* definition,
                                                         StateMachineInstance* instance)
    : ScriptReference(definition), _definition(definition), _unit(instance->unit()) {}

DynamicLinkModifierInstance::~DynamicLinkModifierInstance() { unlink(); }

void DynamicLinkModifierInstance::link(kvl::Object3D* object, kvl::Object3D* target) {
    if (object == nullptr || target == nullptr) {
        unlink();
        return;
    }
    _object = object;
    _target.set(target);
    _chain = std::make_unique<IKChain>(_unit, object, _definition->_animatable_set);
}

void DynamicLinkModifierInstance::unlink() {
    _object = nullptr;
    _target.reset();
    _chain.reset();
}

void DynamicLinkModifierInstance::apply(std::vector<PoseEntry>& pose) {
    if (!_chain)
        return;
    const kvl::Object3D* target = _target.get();
    if (target == nullptr) {
        unlink();
        return;
    }
    const int32_t alignment = _definition->_animatable_set->alignment();
    // An object outside the unit's model, or a set without an alignment bone,
    // gives nothing to move.
    if (_chain->empty() || alignment < 0 || static_cast<size_t>(alignment) >= pose.size())
        return;
    _chain->from_pose(pose);
    _chain->to_world();
    kvl::Matrix4 correction = _chain->world(_chain->last());
    correction.invert();
    correction = correction * target->world_transform();
    dynamic_link_detail::clear_fourth_column(correction);
    PoseEntry& entry = pose[static_cast<size_t>(alignment)];
    kvl::Matrix4 moved = kvl::Matrix4::from_rotation_position(entry.rotation, entry.position) * correction;
    dynamic_link_detail::clear_fourth_column(moved);
    const float w = _weight;
    const kvl::GQuat rotation = kvl::GQuat::from_matrix(moved);
    entry.rotation = w == 1.0f ? rotation : kvl::GQuat::slerp(entry.rotation, rotation, w);
    entry.position = w == 1.0f ? moved.translation() : entry.position * (1.0f - w) + moved.translation() * w;
}

void DynamicLinkModifierInstance::register_script_methods(
    kvl::script::ClassBinding<DynamicLinkModifierInstance>& binding) {
    binding.method<&DynamicLinkModifierInstance::link>("link");
    binding.method<&DynamicLinkModifierInstance::unlink>("unlink");
}

} // namespace animation
