#pragma once
// A started game with the arm unit of arm_files.h. The arm's state machine
// plays a still pose; the modifiers given are read with the arm's bones
// "arm_bones" from the same definition file.
#include "arm_files.h"
#include "pose_world.h"
#include "../statemachine/machine_world_fixture.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/modifier.h"

#include "korvelx/scene/object3d.h"

#include <string>
#include <vector>

namespace arm_world_test {

using kvl::idstring;

class ArmWorld : public machine_world_test::MachineWorld {
protected:
    // The game with the arm's files; the modifier elements (without their
    // "animatable_set") follow the arm's sets in the definition file.
    // More "anim" elements of the arm's set may be given, their files
    // written by the test.
    Unit* start_arm(const std::string& modifiers, const std::string& animations = "") {
        write_start("units/arm.korvel", arm_files::arm_korvel());
        write_start("data/objects/arm.xml", arm_files::arm_objects);
        write_start("data/anims/arm.xml", arm_files::arm_definitions(modifiers, animations));
        write_start("anims/arm.blb", arm_files::arm_blb());
        units.write("units/arm.xml", R"(<unit slot="6" object="arm.xml" state_machine="m"/>)");
        start(arm_files::still_machine);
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

    // The named object's world matrix in the blender's pose.
    kvl::Matrix4 pose_world(const char* name) const {
        return modifier_test::pose_world(*arm, *bones(), blender().pose(), name);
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
