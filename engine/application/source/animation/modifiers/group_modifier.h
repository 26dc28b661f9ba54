#pragma once
// A group modifier switches its member modifiers on and off together: one
// entry for the state machine and the blender that forwards every instance
// operation to the members' instances, in the group's order.
#include "animation/modifiers/modifier.h"

#include <memory>
#include <vector>

namespace animation {

class GroupModifier : public Modifier {
public:
    using Modifier::Modifier;
    // Members are looked up while the file is read, so they must come
    // earlier in it; one that is not found is left out.
    void load(const kvl::Node& node) override;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;

    // Not owned: the modifier registry holds them.
    std::vector<Modifier*> _members;
};

class GroupModifierInstance : public kvl::ScriptReference<GroupModifierInstance, ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xEA27BE5F;
    static constexpr const char* TYPE_NAME = "GroupModifierInstance";

    GroupModifierInstance(GroupModifier* definition, StateMachineInstance* instance);

    void blend_in(float time) override;
    void blend_out(float time) override;
    // Every member finished; true without members.
    bool is_finished() const override;
    void update_blend(float step) override;
    void prepare(std::vector<PoseEntry>& pose) override;
    void apply(std::vector<PoseEntry>& pose) override;

    // The first member instance of that name, or null.
    ModifierInstance* get(kvl::idstring name) const;

    static void register_script_methods(kvl::script::ClassBinding<GroupModifierInstance>& binding);

    std::vector<std::unique_ptr<ModifierInstance>> _members;
};

} // namespace animation
