#pragma once
// The displacement modifier moves a list of bones by one script-given
// vector, each by its own share of it, scaled by the fade weight.
#include "animation/modifiers/ik_chain.h"
#include "animation/modifiers/modifier.h"

#include "korvelx/script/binding/shared_id_cast.h"

#include "korvelx/script/values/vector3_script.h"

#include <memory>
#include <vector>

class Unit;

namespace animation {

struct DisplacementBone {
    kvl::idstring name;
    int32_t index = -1;
    float ratio = 1.0f;
};

class DisplacementModifier : public Modifier {
public:
    using Modifier::Modifier;
    // Without a "bone" element the loading stops with a failed check.
    void load(const kvl::Node& node) override;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;

    std::vector<DisplacementBone> _bones;
};

struct DisplacementTarget {
    int32_t element = -1;
    kvl::idstring name;
    int32_t index = -1;
    float ratio = 1.0f;
};

class DisplacementModifierInstance
    : public kvl::ScriptReference<DisplacementModifierInstance, ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xB73C26FD;
    static constexpr const char* TYPE_NAME = "DisplacementModifierInstance";

    DisplacementModifierInstance(DisplacementModifier* definition, StateMachineInstance* instance);

    void apply(std::vector<PoseEntry>& pose) override;

    static void register_script_methods(kvl::script::ClassBinding<DisplacementModifierInstance>& binding);
    // A script error unless finite.
    void set_displacement(const kvl::ScriptVector3& displacement);

    DisplacementModifier* _definition;
    Unit* _unit;
    std::unique_ptr<IKChain> _chain;
    std::vector<DisplacementTarget> _targets;
    kvl::Vector3 _displacement{0.0f, 0.0f, 0.0f};
};

} // namespace animation

// The shoulder instance answers to the same id.
KVL_SHARED_TYPE_ID_CAST(animation::DisplacementModifierInstance)
