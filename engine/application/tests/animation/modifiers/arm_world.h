#pragma once
// A started game with an arm unit: base (the top node) → shoulder → elbow →
// wrist → hand, each model 10 cm along x from the one above, the shoulder
// 100 cm above the base, and a "marker" top node of its own that no bone
// names. The arm's state machine plays a still pose; the modifiers given
// are read with the arm's bones "arm_bones" from the same definition file.
#include "../statemachine/machine_world_fixture.h"

#include "animation/animatable_set.h"
#include "animation/modifier.h"

#include "korvelx/scene/object3d.h"

#include <string>
#include <vector>

namespace arm_world_test {

using kvl::idstring;

inline const char* const still_machine = R"(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/></state>
</state_machine>)";

inline std::vector<animation_test::BoneKeys> arm_keys() {
    const kvl::GQuat still(0, 0, 0, 1);
    return {{"base", {{0.0f, {0, 0, 0}}}, {{0.0f, still}}},
            {"shoulder", {{0.0f, {0, 0, 100}}}, {{0.0f, still}}},
            {"elbow", {{0.0f, {10, 0, 0}}}, {{0.0f, still}}},
            {"wrist", {{0.0f, {10, 0, 0}}}, {{0.0f, still}}},
            {"hand", {{0.0f, {10, 0, 0}}}, {{0.0f, still}}}};
}

class ArmWorld : public machine_world_test::MachineWorld {
protected:
    // The game with the arm's files; the modifier elements (without their
    // "animatable_set") follow the arm's sets in the definition file.
    Unit* start_arm(const std::string& modifiers) {
        kvl_test::KorvelFile arm_file = kvl_test::korvel_file(
            {"base", "marker"}, {kvl_test::korvel_model("shoulder", 3, 1, "plain", -1, "base"),
                                 kvl_test::korvel_model("elbow", 3, 1, "plain", -1, "shoulder"),
                                 kvl_test::korvel_model("wrist", 3, 1, "plain", -1, "elbow"),
                                 kvl_test::korvel_model("hand", 3, 1, "plain", -1, "wrist")});
        write_start("units/arm.korvel", kvl_test::write_korvel_file(arm_file));
        write_start("data/objects/arm.xml", R"(<dynamic_object><korvel file="units/arm.korvel" orientation_object="base"/>
            <object name="base"/><object name="marker"/><object name="shoulder"/><object name="elbow"/>
            <object name="wrist"/><object name="hand"/><animation_set name="arm"/></dynamic_object>)");
        std::string definitions = R"(<anim_def>
            <animatable_set name="arm_bones">
                <bone name="base" root="true" alignment="true"/>
                <bone name="shoulder"/><bone name="elbow"/><bone name="wrist"/><bone name="hand"/>
            </animatable_set>
            <animation_set name="arm" animatable_set="arm_bones"><anim name="walk" file="anims/arm.blb"/></animation_set>)";
        std::string rest = modifiers;
        for (size_t at = rest.find("<modifier "); at != std::string::npos; at = rest.find("<modifier ", at + 1))
            rest.insert(at + 10, "animatable_set=\"arm_bones\" ");
        write_start("data/anims/arm.xml", definitions + rest + "</anim_def>");
        write_start("anims/arm.blb", animation_test::animation_blb(1.0f, arm_keys()));
        units.write("units/arm.xml", R"(<unit slot="6" object="arm.xml" state_machine="m"/>)");
        start(still_machine);
        animation::AnimationManager::instance()->load_definitions("data/anims/arm.xml");
        arm = spawn("arm");
        if (arm == nullptr || arm->state_machine_instance() == nullptr)
            throw std::runtime_error("the arm has no state machine instance");
        return arm;
    }

    animation::StateMachineInstance& machine() const { return *arm->state_machine_instance(); }
    animation::AnimationBlender& blender() const { return machine().blender(); }
    animation::AnimatableSet* bones() const {
        return animation::AnimationManager::instance()->animatable_set(idstring("arm_bones"));
    }
    animation::Modifier* definition(const char* name) const {
        return animation::AnimationManager::instance()->modifier(bones(), idstring(name));
    }
    kvl::Object3D* object(const char* name) const { return arm->scene_model()->object(idstring(name)); }

    // The named object's world matrix in the blender's pose: the pose
    // entries of the objects above it composed down from the model's top.
    kvl::Matrix4 pose_world(const char* name) const {
        std::vector<kvl::Object3D*> path;
        for (kvl::Object3D* o = object(name); o && arm->scene_model()->object(o->name()) == o; o = o->parent())
            path.insert(path.begin(), o);
        kvl::Matrix4 world = path.front()->parent() ? path.front()->parent()->world_transform()
                                                    : kvl::Matrix4::identity();
        for (kvl::Object3D* o : path) {
            const animation::PoseEntry& entry = blender().pose()[static_cast<size_t>(bones()->index(o->name()))];
            world = kvl::Matrix4::from_rotation_position(entry.rotation, entry.position) * world;
        }
        return world;
    }
    kvl::Vector3 pose_position(const char* name) const { return pose_world(name).translation(); }

    Unit* arm = nullptr;
};

inline void expect_near(const kvl::Vector3& actual, const kvl::Vector3& expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual;
}

} // namespace arm_world_test
