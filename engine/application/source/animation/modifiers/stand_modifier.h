#pragma once
// The stand modifier keeps a character's feet on uneven ground. Each frame
// it casts one ray per leg along the down direction, moves the body so that
// the foot over the lowest ground can reach it, lifts the other feet by the
// rest and bends each leg with a two-bone solve. Body and feet move at
// limited speeds, and every target is scaled by the fade weight.
#include "animation/modifiers/ik_chain.h"
#include "animation/modifiers/modifier.h"

#include "world/slot_mask.h"

#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/vector3.h"

#include <cfloat>
#include <memory>
#include <vector>

class Unit;

namespace animation {

enum SkinProperty : int32_t { SKIN_NONE = 0, SKIN_X_TO_NEXT_BONE = 1, SKIN_MINUS_X_TO_NEXT_BONE = 2 };

struct StandLeg {
    int32_t thigh = -1;
    int32_t knee = -1;
    int32_t foot = -1;
    int32_t skin = SKIN_X_TO_NEXT_BONE;
};

class StandModifier : public Modifier {
public:
    using Modifier::Modifier;
    void load(const kvl::Node& node) override;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;

    std::vector<StandLeg> _legs;
    // Without a "raycast" element no slot: every ray finds nothing.
    SlotMask _slots;
    float _raycast_offset = 0.0f;
    float _max_fall = 50.0f;
    float _max_raise = 20.0f;
    float _void_fall = 20.0f;
    float _character_speed = 100.0f;
    float _max_drop = 5.0f;
    float _max_lift = 50.0f;
    float _void_drop = 0.0f;
    float _feet_speed = 100.0f;
    kvl::Vector3 _direction{0.0f, 0.0f, -1.0f};
};

struct StandLegState {
    std::unique_ptr<IKChain> chain;
    int32_t thigh = -1;
    int32_t knee = -1;
    int32_t foot = -1;
    int32_t skin = SKIN_X_TO_NEXT_BONE;
    bool no_ground = false;
    float wanted = 0.0f;
    float current = 0.0f;
};

class StandModifierInstance : public kvl::ScriptReference<StandModifierInstance, ModifierInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0xDF7223C5;
    static constexpr const char* TYPE_NAME = "StandModifierInstance";
    // What measure_ground answers when its ray finds nothing; tested by
    // equality.
    static constexpr float NO_GROUND = FLT_MIN;

    StandModifierInstance(StandModifier* definition, StateMachineInstance* instance);

    void apply(std::vector<PoseEntry>& pose) override;

    // The height of the ground above the leg's sole point against the down
    // direction, or NO_GROUND. The leg's chain holds the pose.
    float measure_ground(StandLegState& leg);
    void shift_body(float x);
    void solve_leg(StandLegState& leg, float x);

    static void register_script_methods(kvl::script::ClassBinding<StandModifierInstance>& binding);
    // Taken as given, not normalised; the script door refuses one not finite.
    void set_direction(const kvl::Vector3& direction);

    // Legs without a knee or foot, or whose bones are off their chain, are
    // left out.
    std::vector<StandLegState> _legs;
    StandModifier* _definition;
    Unit* _unit;
    float _body_offset = 0.0f;
    kvl::Vector3 _direction;
};

} // namespace animation
