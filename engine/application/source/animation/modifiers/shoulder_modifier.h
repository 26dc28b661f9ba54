#pragma once
// The shoulder modifier turns two bones, each about its own origin, by one
// script-given angle about the line that joins them, scaled by the fade
// weight.
#include "animation/modifiers/ik_chain.h"
#include "animation/modifiers/modifier.h"

#include "korvelx/script/binding/shared_id_cast.h"

#include <memory>

class Unit;

namespace animation {

class ShoulderModifier : public Modifier {
public:
    using Modifier::Modifier;
    void load(const kvl::Node& node) override;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;

    kvl::idstring _bone_1_name;
    kvl::idstring _bone_2_name;
    int32_t _bone_1 = -1;
    int32_t _bone_2 = -1;
};

class ShoulderModifierInstance : public kvl::ScriptReference<ShoulderModifierInstance, ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xB73C26FD;
    static constexpr const char* TYPE_NAME = "ShoulderModifierInstance";

    ShoulderModifierInstance(ShoulderModifier* definition, StateMachineInstance* instance);

    void apply(std::vector<PoseEntry>& pose) override;

    static void register_script_methods(kvl::script::ClassBinding<ShoulderModifierInstance>& binding);
    // Degrees; a script error unless finite.
    void set_rotation(float degrees);

    ShoulderModifier* _definition;
    Unit* _unit;
    std::unique_ptr<IKChain> _chain_1;
    std::unique_ptr<IKChain> _chain_2;
    int32_t _end_1;
    int32_t _end_2;
    float _angle = 0.0f;
};

} // namespace animation

// The displacement instance answers to the same id.
KVL_SHARED_TYPE_ID_CAST(animation::ShoulderModifierInstance)
