#pragma once
// The arm unit's files, written by in-process tests and by game tests alike:
// base (the top node) → shoulder → elbow → wrist → hand, each model 10 cm
// along x from the one above, the shoulder 100 cm above the base, and a
// "marker" top node that no bone names. The definition file holds the arm's
// bones "arm_bones", its animation set "arm" and the modifiers given.
#include "../animation_project.h"
#include "../../scene/korvel_file_writer.h"

#include <string>
#include <vector>

namespace arm_files {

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

inline std::string arm_korvel() {
    return kvl_test::write_korvel_file(kvl_test::korvel_file(
        {"base", "marker"}, {kvl_test::korvel_model("shoulder", 3, 1, "plain", -1, "base"),
                             kvl_test::korvel_model("elbow", 3, 1, "plain", -1, "shoulder"),
                             kvl_test::korvel_model("wrist", 3, 1, "plain", -1, "elbow"),
                             kvl_test::korvel_model("hand", 3, 1, "plain", -1, "wrist")}));
}

inline const char* const arm_objects = R"(<dynamic_object><korvel file="units/arm.korvel" orientation_object="base"/>
    <object name="base"/><object name="marker"/><object name="shoulder"/><object name="elbow"/>
    <object name="wrist"/><object name="hand"/><animation_set name="arm"/></dynamic_object>)";

// The definition file; the modifier elements are given without their
// "animatable_set". More "anim" elements of the arm's set may follow "walk".
inline std::string arm_definitions(const std::string& modifiers, const std::string& animations = "") {
    std::string rest = modifiers;
    for (size_t at = rest.find("<modifier "); at != std::string::npos; at = rest.find("<modifier ", at + 1))
        rest.insert(at + 10, "animatable_set=\"arm_bones\" ");
    return R"(<anim_def>
        <animatable_set name="arm_bones">
            <bone name="base" root="true" alignment="true"/>
            <bone name="shoulder"/><bone name="elbow"/><bone name="wrist"/><bone name="hand"/>
        </animatable_set>
        <animation_set name="arm" animatable_set="arm_bones"><anim name="walk" file="anims/arm.blb"/>)" +
           animations + "</animation_set>" + rest + "</anim_def>";
}

inline std::string arm_blb() { return animation_test::animation_blb(1.0f, arm_keys()); }

} // namespace arm_files
