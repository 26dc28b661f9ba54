#pragma once
// The dynamic-link modifier ties an object of a unit's model to any object
// in the world: each frame the unit's alignment bone moves by the correction
// that carries the linked object onto the target, blended by the fade
// weight. It unlinks itself once the target is gone.
#include "animation/modifiers/ik_chain.h"
#include "animation/modifiers/modifier.h"

#include "korvelx/utility/threads/weak_pointer.h"

#include <memory>

class Unit;

namespace animation {

class DynamicLinkModifier : public Modifier {
public:
    using Modifier::Modifier;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;
};

class DynamicLinkModifierInstance : public kvl::ScriptReference<DynamicLinkModifierInstance, ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xF15D95F1;
    static constexpr const char* TYPE_NAME = "DynamicLinkModifierInstance";

    DynamicLinkModifierInstance(DynamicLinkModifier* definition, StateMachineInstance* instance);
    ~DynamicLinkModifierInstance() override;

    void apply(std::vector<PoseEntry>& pose) override;

    static void register_script_methods(kvl::script::ClassBinding<DynamicLinkModifierInstance>& binding);
    // A dead object or target (null here) leaves the instance unlinked.
    void link(kvl::Object3D* object, kvl::Object3D* target);
    void unlink();

    DynamicLinkModifier* _definition;
    kvl::Object3D* _object = nullptr;
    kvl::WeakPointer<kvl::Object3D> _target;
    Unit* _unit;
    std::unique_ptr<IKChain> _chain;
};

} // namespace animation
