#include "animation/modifiers/shoulder_modifier.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/ik_turns.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/config/node.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/nice.h"

namespace animation {

void ShoulderModifier::load(const kvl::Node& node) {
    static const kvl::idstring bone_1_key("bone_1"), bone_2_key("bone_2");
    Modifier::load(node);
    if (node.get_parameter(bone_1_key, _bone_1_name))
        _bone_1 = _animatable_set->index(_bone_1_name);
    if (node.get_parameter(bone_2_key, _bone_2_name))
        _bone_2 = _animatable_set->index(_bone_2_name);
}

ModifierInstance* ShoulderModifier::create_instance(StateMachineInstance* instance) {
    return new ShoulderModifierInstance(this, instance);
}

ShoulderModifierInstance::ShoulderModifierInstance(ShoulderModifier* definition, StateMachineInstance* instance)
    : ScriptReference(definition), _definition(definition), _unit(instance->unit()),
      _chain_1(std::make_unique<IKChain>(_unit, model_object(_unit, definition->_bone_1_name),
                                         definition->_animatable_set)),
      _chain_2(std::make_unique<IKChain>(_unit, model_object(_unit, definition->_bone_2_name),
                                         definition->_animatable_set)),
      _end_1(_chain_1->last()), _end_2(_chain_2->last()) {}

void ShoulderModifierInstance::apply(std::vector<PoseEntry>& pose) {
    // A bone without its object has no place to turn about.
    if (_chain_1->empty() || _chain_2->empty())
        return;
    _chain_1->from_pose(pose);
    _chain_1->to_world();
    _chain_2->from_pose(pose);
    _chain_2->to_world();
    const kvl::Vector3 p1 = _chain_1->world(_end_1).translation();
    const kvl::Vector3 p2 = _chain_2->world(_end_2).translation();
    const kvl::Matrix4 turn = kvl::GQuat::from_axis_angle(ik::normalise0(p2 - p1), _angle * _weight).to_matrix();
    ik::turn_about(_chain_1->world(_end_1), p1, turn);
    ik::turn_about(_chain_2->world(_end_2), p2, turn);
    _chain_1->to_local();
    _chain_2->to_local();
    _chain_1->write_local(_end_1, pose);
    _chain_2->write_local(_end_2, pose);
}

void ShoulderModifierInstance::set_rotation(float degrees) {
    KVL_CHECK_MSG(kvl::nice(degrees), "set_rotation takes a finite angle");
    _angle = degrees * 0.017453292f;
}

void ShoulderModifierInstance::register_script_methods(kvl::script::ClassBinding<ShoulderModifierInstance>& binding) {
    binding.method<&ShoulderModifierInstance::set_rotation>("set_rotation");
}

} // namespace animation
