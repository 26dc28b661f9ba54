#include "animation/modifiers/group_modifier.h"

#include "animation/definitions/animation_manager.h"

#include "korvelx/config/node.h"
#include "korvelx/script/binding/method_stub.h"

namespace animation {

void GroupModifier::load(const kvl::Node& node) {
    static const kvl::idstring modifier_tag("modifier"), name_key("name");
    Modifier::load(node);
    for (const kvl::Node& child : node.children()) {
        if (child.name() != modifier_tag)
            continue;
        // A failed lookup has said so on the error channel.
        if (Modifier* member = AnimationManager::instance()->modifier(_animatable_set, child.parameter_id(name_key)))
            _members.push_back(member);
    }
}

ModifierInstance* GroupModifier::create_instance(StateMachineInstance* instance) {
    return new GroupModifierInstance(this, instance);
}

GroupModifierInstance::GroupModifierInstance(GroupModifier* definition, StateMachineInstance* instance)
    : ScriptReference(definition) {
    _members.reserve(definition->_members.size());
    for (Modifier* member : definition->_members)
        _members.emplace_back(member->create_instance(instance));
}

void GroupModifierInstance::blend_in(float time) {
    ModifierInstance::blend_in(time);
    for (const auto& member : _members)
        member->blend_in(time);
}

void GroupModifierInstance::blend_out(float time) {
    ModifierInstance::blend_out(time);
    for (const auto& member : _members)
        member->blend_out(time);
}

bool GroupModifierInstance::is_finished() const {
    for (const auto& member : _members)
        if (!member->is_finished())
            return false;
    return true;
}

void GroupModifierInstance::update_blend(float step) {
    for (const auto& member : _members)
        member->update_blend(step);
}

void GroupModifierInstance::prepare(std::vector<PoseEntry>& pose) {
    for (const auto& member : _members)
        member->prepare(pose);
}

void GroupModifierInstance::apply(std::vector<PoseEntry>& pose) {
    for (const auto& member : _members)
        member->apply(pose);
}

ModifierInstance* GroupModifierInstance::get(kvl::idstring name) const {
    for (const auto& member : _members)
        if (member->modifier()->_name == name)
            return member.get();
    return nullptr;
}

void GroupModifierInstance::register_script_methods(kvl::script::ClassBinding<GroupModifierInstance>& binding) {
    binding.method<&GroupModifierInstance::get>("get");
}

} // namespace animation
