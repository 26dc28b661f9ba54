#include "animation/modifiers/displacement_modifier.h"

#include "animation/definitions/animatable_set.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/config/node.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/utility/error.h"

namespace animation {

void DisplacementModifier::load(const kvl::Node& node) {
    static const kvl::idstring bone_tag("bone"), name_key("name"), ratio_key("ratio");
    Modifier::load(node);
    for (const kvl::Node& child : node.children()) {
        if (child.name() != bone_tag)
            continue;
        DisplacementBone bone;
        if (child.get_parameter(name_key, bone.name))
            bone.index = _animatable_set->index(bone.name);
        child.get_parameter(ratio_key, bone.ratio);
        _bones.push_back(bone);
    }
    if (_bones.empty())
        kvl::throw_check_failure("engine/application/source/animation/modifier", 1493, "_bones.size() > 0",
                                 "No bones in displacement modifier.");
}

ModifierInstance* DisplacementModifier::create_instance(StateMachineInstance* instance) {
    return new DisplacementModifierInstance(this, instance);
}

DisplacementModifierInstance::DisplacementModifierInstance(DisplacementModifier* definition,
                                                           StateMachineInstance* instance)
    : ScriptReference(definition), _definition(definition), _unit(instance->unit()),
      _chain(std::make_unique<IKChain>(_unit, model_object(_unit, definition->_bones.back().name),
                                       definition->_animatable_set)) {
    const std::vector<int32_t>& index_map = _chain->index_map();
    for (const DisplacementBone& bone : definition->_bones) {
        // Bones off the chain (or without a name) are left out.
        if (bone.index < 0 || static_cast<size_t>(bone.index) >= index_map.size())
            continue;
        const int32_t element = index_map[static_cast<size_t>(bone.index)];
        if (element != -1)
            _targets.push_back({element, bone.name, bone.index, bone.ratio});
    }
}

void DisplacementModifierInstance::apply(std::vector<PoseEntry>& pose) {
    if (_displacement.x == 0.0f && _displacement.y == 0.0f && _displacement.z == 0.0f)
        return;
    if (_targets.empty())
        return;
    _chain->from_pose(pose);
    _chain->to_world();
    for (const DisplacementTarget& target : _targets) {
        kvl::Matrix4& world = _chain->world(target.element);
        world.set_row(3, world.translation() + _displacement * (target.ratio * _weight));
    }
    _chain->to_local();
    for (const DisplacementTarget& target : _targets)
        _chain->write_local(target.element, pose);
}

void DisplacementModifierInstance::set_displacement(const kvl::ScriptVector3& displacement) {
    const kvl::Vector3& value = displacement;
    KVL_CHECK_MSG(kvl::nice(value), "set_displacement takes a finite vector");
    _displacement = value;
}

void DisplacementModifierInstance::register_script_methods(
    kvl::script::ClassBinding<DisplacementModifierInstance>& binding) {
    binding.method<&DisplacementModifierInstance::set_displacement>("set_displacement");
}

} // namespace animation
