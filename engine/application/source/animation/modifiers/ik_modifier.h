#pragma once
// The inverse-kinematics modifier bends the chain from a unit's top object
// down to an end object so that the end reaches the positioner's target
// position, the rotator's target rotation, or both, scaled by the fade
// weight, and writes the corrected local transforms back into the pose.
#include "animation/modifiers/ik_chain.h"
#include "animation/modifiers/modifier.h"
#include "animation/modifiers/positioners.h"
#include "animation/modifiers/rotators.h"

#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/vector3.h"

#include <memory>
#include <vector>

namespace animation {

class IKModifier : public Modifier {
public:
    struct Bone {
        kvl::idstring name;
        int32_t index = -1;
        float translate = 0.0f;
        float rotate = 0.0f;
        // Per iteration: radians and centimetres.
        float max_rotate = 10000.0f;
        float max_translate = 10000.0f;
        bool has_axis = false;
        kvl::Vector3 axis{0.0f, 0.0f, 0.0f};
    };

    using Modifier::Modifier;
    void load(const kvl::Node& node) override;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;

    int32_t _iterations = 1;
    kvl::idstring _target;
    std::vector<Bone> _bones;
    std::unique_ptr<IKPositioner> _positioner;
    std::unique_ptr<IKRotator> _rotator;
    bool _delayed = false;

private:
    Bone read_bone(const kvl::Node& node) const;
};

class IKModifierInstance : public kvl::ScriptReference<IKModifierInstance, ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xEA27BE5E;
    static constexpr const char* TYPE_NAME = "IKModifierInstance";

    IKModifierInstance(IKModifier* definition, StateMachineInstance* instance);

    void prepare(std::vector<PoseEntry>& pose) override;
    void apply(std::vector<PoseEntry>& pose) override;
    bool is_delayed() const override { return _definition->_delayed; }

    static void register_script_methods(kvl::script::ClassBinding<IKModifierInstance>& binding);
    // The script setters; each does nothing without the provider it addresses.
    void set_target_position(const kvl::ScriptVector3& position);
    void set_target_rotation(const kvl::ScriptGQuat& rotation);
    void set_target_axis(int axis, const kvl::ScriptVector3& direction);
    void set_target_look_at(int axis, const kvl::ScriptVector3& point);
    void set_target_x(const kvl::ScriptVector3& direction) { set_target_axis(0, direction); }
    void set_target_y(const kvl::ScriptVector3& direction) { set_target_axis(1, direction); }
    void set_target_z(const kvl::ScriptVector3& direction) { set_target_axis(2, direction); }
    void set_target_x_look_at(const kvl::ScriptVector3& point) { set_target_look_at(0, point); }
    void set_target_y_look_at(const kvl::ScriptVector3& point) { set_target_look_at(1, point); }
    void set_target_z_look_at(const kvl::ScriptVector3& point) { set_target_look_at(2, point); }
    // None for a dead object or anything that is no scene object.
    void set_object(kvl::Object3D* object);

    IKModifier* _definition;
    IKChain _chain;
    int32_t _last;
    std::vector<IKModifier::Bone> _settings;
    std::unique_ptr<IKPositionerInstance> _positioner;
    std::unique_ptr<IKRotatorInstance> _rotator;

private:
    void position_solve(const kvl::Vector3& target);
    // Whether the elements from i to the end lie on one line (their lengths
    // add up to the reach from i to the end).
    bool straight_below(int32_t i, float reach);
    void rotation_solve(const kvl::GQuat& target);
    void end_rotation_solve(const kvl::GQuat& target);
    void turn_from(int32_t i, const kvl::Vector3& point, const kvl::GQuat& rotation);
    void write_back(std::vector<PoseEntry>& pose);
};

} // namespace animation
