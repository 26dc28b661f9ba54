#pragma once
// Test animations with tracks given as formulas (a bone moves at a constant
// velocity and turns at a constant rate about z), so expected poses come
// from the formulas, not from the blender; a trigger list that counts what
// fires; and a three-bone animatable set (hips alignment and root, spine,
// head).
#include "animation/blending/animation_base.h"
#include "animation/definitions/animatable_set.h"
#include "animation/triggers/trigger_list.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace animation_test {

struct FiringLog : animation::TriggerList {
    mutable int enters = 0, loops = 0, exits = 0;
    mutable std::vector<std::pair<float, float>> windows;
    void fire_enter(animation::Trigger*, bool) const override { ++enters; }
    void fire_window(float from, float to, float, animation::Trigger*, bool,
                     const animation::AnimationTriggerAccessor*) const override {
        windows.emplace_back(from, to);
    }
    void fire_loop(animation::Trigger*, bool) const override { ++loops; }
    void fire_exit(animation::Trigger*, bool) const override { ++exits; }
};

struct FormulaBone {
    bool tracked = true;
    kvl::Vector3 start{0, 0, 0};
    kvl::Vector3 velocity{0, 0, 0};
    // Radians about z at time 0 and per second.
    float angle = 0.0f;
    float turn_rate = 0.0f;
    float weight = 1.0f;
};

inline kvl::GQuat about_z(float angle) { return kvl::GQuat(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)); }

class FormulaAnimation : public animation::AnimationBase {
public:
    FormulaAnimation(const animation::AnimatableSet* set, float length, std::vector<FormulaBone> bones)
        : _set(set), _length(length), _bones(std::move(bones)) {}

    int released = 0;
    const FiringLog* firing = nullptr;

    void release() override { ++released; }
    const animation::AnimatableSet* animatable_set() const override { return _set; }
    kvl::idstring name() const override { return kvl::idstring("formula"); }
    kvl::Vector3 at(int32_t i, float t) const {
        const FormulaBone& b = _bones[static_cast<size_t>(i)];
        return b.start + b.velocity * t;
    }
    kvl::GQuat turn(int32_t i, float t) const {
        const FormulaBone& b = _bones[static_cast<size_t>(i)];
        return about_z(b.angle + b.turn_rate * t);
    }
    void position(kvl::Vector3& out, int32_t i, float t) const override { out = at(i, t); }
    void rotation(kvl::GQuat& out, int32_t i, float t) const override { out = turn(i, t); }
    bool has_track(int32_t i) const override {
        return i >= 0 && static_cast<size_t>(i) < _bones.size() && _bones[static_cast<size_t>(i)].tracked;
    }
    float bone_weight(int32_t i) const override { return _bones[static_cast<size_t>(i)].weight; }
    float length() const override { return _length; }
    kvl::Matrix4 loop_displacement() const override {
        kvl::Matrix4 m0 = kvl::Matrix4::from_rotation_position(turn(0, 0.0f), at(0, 0.0f));
        m0.invert();
        return m0 * kvl::Matrix4::from_rotation_position(turn(0, _length), at(0, _length));
    }
    bool has_keys() const override { return firing != nullptr; }
    const animation::TriggerList& keys() const override { return firing ? *firing : AnimationBase::keys(); }

private:
    const animation::AnimatableSet* _set;
    float _length;
    std::vector<FormulaBone> _bones;
};

inline std::unique_ptr<animation::AnimatableSet> rig_bones() {
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<animatable_set name="rig_bones">
        <bone name="hips" root="true" alignment="true"/>
        <bone name="spine" alias="upper"/>
        <bone name="head" alias="upper"/>
    </animatable_set>)");
    auto set = std::make_unique<animation::AnimatableSet>();
    set->load(node);
    return set;
}

inline void expect_near_vector(const kvl::Vector3& got, const kvl::Vector3& want, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Up to sign: q and -q are one rotation.
inline void expect_same_rotation(const kvl::GQuat& got, const kvl::GQuat& want, float tolerance = 1e-4f) {
    EXPECT_NEAR(std::fabs(got.dot(want)), 1.0f, tolerance) << got.x << " " << got.y << " " << got.z << " " << got.w;
}

} // namespace animation_test
