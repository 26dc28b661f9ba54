#include "animation/modifiers/rotators.h"

#include "animation/modifiers/ik_turns.h"
#include "animation/modifiers/provider_factory.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/config/node.h"

#include <cstdio>
#include <string>

namespace animation {

std::unique_ptr<IKRotator> IKRotator::create(AnimatableSet* animatable_set, const kvl::Node& node) {
    return create_provider<IKRotator, ScriptRotator, LockRotator, AnimationRotator>(animatable_set, node);
}

std::unique_ptr<IKRotatorInstance> ScriptRotator::create_instance(StateMachineInstance*) {
    return std::make_unique<ScriptRotatorInstance>();
}

void ScriptRotatorInstance::set_target_rotation(const kvl::GQuat& rotation) {
    _mode = ROTATION;
    _rotation = rotation;
}

void ScriptRotatorInstance::set_target_axis(int axis, const kvl::Vector3& direction) {
    _mode = AXIS;
    _axis = axis;
    _direction = ik::normalise0(direction);
}

void ScriptRotatorInstance::set_target_look_at(int axis, const kvl::Vector3& point) {
    _mode = LOOK_AT;
    _axis = axis;
    _look_at = point;
}

bool ScriptRotatorInstance::target(const std::vector<PoseEntry>&, const kvl::Vector3& end, kvl::GQuat& rotation) {
    if (_mode == ROTATION)
        rotation = _rotation;
    else if (_mode == AXIS)
        rotation = ik::align_axis(rotation, _axis, _direction);
    else if (_mode == LOOK_AT)
        rotation = ik::align_axis(rotation, _axis, ik::normalise0(_look_at - end));
    return true;
}

void LockRotator::load(const kvl::Node& node) {
    static const kvl::idstring relative_key("relative");
    static const kvl::idstring turn_keys[3] = {kvl::idstring("rot1"), kvl::idstring("rot2"), kvl::idstring("rot3")};
    node.get_parameter(relative_key, _relative);
    _offset = kvl::GQuat();
    for (const kvl::idstring& key : turn_keys) {
        if (!node.has_parameter(key))
            continue;
        float x = 0.0f, y = 0.0f, z = 0.0f, degrees = 0.0f;
        std::sscanf(node.parameter(key).c_str(), "%f %f %f %f", &x, &y, &z, &degrees);
        _offset = _offset * kvl::GQuat::from_axis_angle(kvl::Vector3(x, y, z), degrees * 0.0174532924f);
    }
}

std::unique_ptr<IKRotatorInstance> LockRotator::create_instance(StateMachineInstance* instance) {
    return std::make_unique<LockRotatorInstance>(*this, instance);
}

LockRotatorInstance::LockRotatorInstance(const LockRotator& definition, StateMachineInstance* instance)
    : _reference(instance->unit(), definition._animatable_set), _offset(definition._offset) {
    if (!definition._relative.empty())
        _reference.set_object(model_object(instance->unit(), definition._relative));
}

bool LockRotatorInstance::target(const std::vector<PoseEntry>& pose, const kvl::Vector3&, kvl::GQuat& rotation) {
    kvl::Matrix4 m;
    if (!_reference.world(pose, m))
        return false;
    rotation = ik::rotation_of(m) * _offset;
    return true;
}

void AnimationRotator::load(const kvl::Node& node) {
    static const kvl::idstring target_key("target"), axis_key("axis");
    node.get_parameter(target_key, _target);
    const std::string& axis = node.parameter(axis_key);
    _axis = axis == "x" ? 0 : axis == "y" ? 1 : axis == "z" ? 2 : -1;
}

std::unique_ptr<IKRotatorInstance> AnimationRotator::create_instance(StateMachineInstance* instance) {
    return std::make_unique<AnimationRotatorInstance>(*this, instance);
}

AnimationRotatorInstance::AnimationRotatorInstance(const AnimationRotator& definition,
                                                   StateMachineInstance* instance)
    : _definition(definition),
      _chain(instance->unit(), model_object(instance->unit(), definition._target), instance->animatables()) {}

void AnimationRotatorInstance::prepare(const std::vector<PoseEntry>& pose) {
    if (_chain.empty())
        return;
    _chain.from_pose(pose);
    _chain.to_world();
    _rotation = ik::rotation_of(_chain.world(_chain.last()));
}

bool AnimationRotatorInstance::target(const std::vector<PoseEntry>&, const kvl::Vector3&, kvl::GQuat& rotation) {
    if (_chain.empty())
        return false;
    if (_definition._axis == -1)
        rotation = _rotation;
    else
        rotation = ik::align_axis(rotation, _definition._axis, _rotation.to_matrix().row(_definition._axis));
    return true;
}

} // namespace animation
