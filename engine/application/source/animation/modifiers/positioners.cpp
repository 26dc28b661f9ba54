#include "animation/modifiers/positioners.h"

#include "animation/modifiers/ik_turns.h"
#include "animation/modifiers/provider_factory.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/config/node.h"


namespace animation {

std::unique_ptr<IKPositioner> IKPositioner::create(AnimatableSet* animatable_set, const kvl::Node& node) {
    return create_provider<IKPositioner, ScriptPositioner, LockPositioner, AnimationPositioner>(animatable_set, node);
}

std::unique_ptr<IKPositionerInstance> ScriptPositioner::create_instance(StateMachineInstance*) {
    return std::make_unique<ScriptPositionerInstance>();
}

bool ScriptPositionerInstance::target(kvl::Vector3& out, const std::vector<PoseEntry>&, const kvl::Vector3&) {
    out = _target;
    return true;
}

void LockPositioner::load(const kvl::Node& node) {
    static const kvl::idstring relative_key("relative"), offset_key("offset");
    node.get_parameter(relative_key, _relative);
    node.get_parameter(offset_key, _offset);
}

std::unique_ptr<IKPositionerInstance> LockPositioner::create_instance(StateMachineInstance* instance) {
    return std::make_unique<LockPositionerInstance>(*this, instance);
}

LockPositionerInstance::LockPositionerInstance(const LockPositioner& definition, StateMachineInstance* instance)
    : _reference(instance->unit(), definition._animatable_set), _offset(definition._offset) {
    if (!definition._relative.empty())
        _reference.set_object(model_object(instance->unit(), definition._relative));
}

bool LockPositionerInstance::target(kvl::Vector3& out, const std::vector<PoseEntry>& pose, const kvl::Vector3&) {
    kvl::Matrix4 m;
    if (!_reference.world(pose, m))
        return false;
    // The offset is in the reference's axes at unit length, whatever its scale.
    out = m.translation() + ik::normalise0(m.row(0)) * _offset.x + ik::normalise0(m.row(1)) * _offset.y +
          ik::normalise0(m.row(2)) * _offset.z;
    return true;
}

void AnimationPositioner::load(const kvl::Node& node) {
    static const kvl::idstring target_key("target");
    node.get_parameter(target_key, _target);
}

std::unique_ptr<IKPositionerInstance> AnimationPositioner::create_instance(StateMachineInstance* instance) {
    return std::make_unique<AnimationPositionerInstance>(*this, instance);
}

AnimationPositionerInstance::AnimationPositionerInstance(const AnimationPositioner& definition,
                                                         StateMachineInstance* instance)
    : _chain(instance->unit(), model_object(instance->unit(), definition._target), instance->animatables()) {}

void AnimationPositionerInstance::prepare(const std::vector<PoseEntry>& pose) {
    if (_chain.empty())
        return;
    _chain.from_pose(pose);
    _chain.to_world();
    _position = _chain.world(_chain.last()).translation();
}

bool AnimationPositionerInstance::target(kvl::Vector3& out, const std::vector<PoseEntry>&, const kvl::Vector3&) {
    if (_chain.empty())
        return false;
    out = _position;
    return true;
}

} // namespace animation
