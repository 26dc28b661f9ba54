#pragma once
// The two-leg unit and the step it stands on, written by in-process tests,
// game tests and the stand bench alike.
//
// Legs: base (top) → pelvis 30 cm above it → thigh_l and thigh_r 10 cm to
// either side; each thigh turned 90° about y so that its x axis points
// down, knee 15 cm and foot 15 cm further along x: with the unit at the
// origin the feet stand at (0, ±10, 0), the knees at (0, ±10, 15), and each
// knee's z axis points along +x. A tail hangs off the pelvis along -x with
// unturned bones: tail_1 at (-5, 0, 30), tail_2 15 cm further, tail_3 15
// cm further, so each bone's x axis points away from the next.
//
// Step: a fixed box 20 × 16 × 30 cm, unit slot 9; two of them stand under
// the feet: under the left foot y 2..18, z -20..10; under the right foot
// y -18..-2, z -26..4 (x -10..10 both).
#include "../animation_project.h"
#include "../../physics/body_models.h"
#include "../../scene/korvel_file_writer.h"

#include <iterator>
#include <string>
#include <vector>

namespace legs_files {

inline const char* const leg_bones[] = {"base",   "pelvis", "thigh_l", "knee_l", "foot_l", "thigh_r",
                                        "knee_r", "foot_r", "tail_1",  "tail_2", "tail_3"};

inline std::vector<animation_test::BoneKeys> legs_keys() {
    const kvl::GQuat still(0, 0, 0, 1);
    const kvl::GQuat down(0, 0.70710677f, 0, 0.70710677f);
    return {{"base", {{0.0f, {0, 0, 0}}}, {{0.0f, still}}},     {"pelvis", {{0.0f, {0, 0, 30}}}, {{0.0f, still}}},
            {"thigh_l", {{0.0f, {0, 10, 0}}}, {{0.0f, down}}},  {"knee_l", {{0.0f, {15, 0, 0}}}, {{0.0f, still}}},
            {"foot_l", {{0.0f, {15, 0, 0}}}, {{0.0f, still}}},  {"thigh_r", {{0.0f, {0, -10, 0}}}, {{0.0f, down}}},
            {"knee_r", {{0.0f, {15, 0, 0}}}, {{0.0f, still}}},  {"foot_r", {{0.0f, {15, 0, 0}}}, {{0.0f, still}}},
            {"tail_1", {{0.0f, {-5, 0, 0}}}, {{0.0f, still}}},  {"tail_2", {{0.0f, {-15, 0, 0}}}, {{0.0f, still}}},
            {"tail_3", {{0.0f, {-15, 0, 0}}}, {{0.0f, still}}}};
}

inline std::string legs_korvel() {
    using kvl_test::korvel_model;
    return kvl_test::write_korvel_file(kvl_test::korvel_file(
        {"base"}, {korvel_model("pelvis", 3, 1, "plain", -1, "base"), korvel_model("thigh_l", 3, 1, "plain", -1, "pelvis"),
                   korvel_model("knee_l", 3, 1, "plain", -1, "thigh_l"),
                   korvel_model("foot_l", 3, 1, "plain", -1, "knee_l"),
                   korvel_model("thigh_r", 3, 1, "plain", -1, "pelvis"),
                   korvel_model("knee_r", 3, 1, "plain", -1, "thigh_r"),
                   korvel_model("foot_r", 3, 1, "plain", -1, "knee_r"),
                   korvel_model("tail_1", 3, 1, "plain", -1, "pelvis"),
                   korvel_model("tail_2", 3, 1, "plain", -1, "tail_1"),
                   korvel_model("tail_3", 3, 1, "plain", -1, "tail_2")}));
}

inline std::string legs_objects() {
    std::string text = R"(<dynamic_object><korvel file="units/legs.korvel" orientation_object="base"/>)";
    for (const char* bone : leg_bones)
        text += std::string("<object name=\"") + bone + "\"/>";
    return text + R"(<animation_set name="legs"/></dynamic_object>)";
}

// The definition file; the modifier elements are given without their
// "animatable_set".
inline std::string legs_definitions(const std::string& modifiers) {
    std::string rest = modifiers;
    for (size_t at = rest.find("<modifier "); at != std::string::npos; at = rest.find("<modifier ", at + 1))
        rest.insert(at + 10, "animatable_set=\"legs_bones\" ");
    std::string bones = R"(<bone name="base" root="true" alignment="true"/>)";
    for (size_t i = 1; i < std::size(leg_bones); ++i)
        bones += std::string("<bone name=\"") + leg_bones[i] + "\"/>";
    return R"(<anim_def><animatable_set name="legs_bones">)" + bones +
           R"(</animatable_set><animation_set name="legs" animatable_set="legs_bones"><anim name="walk" file="anims/legs.blb"/></animation_set>)" +
           rest + "</anim_def>";
}

inline std::string legs_blb() { return animation_test::animation_blb(1.0f, legs_keys()); }

// One fixed box, x -10..10, y -8..8, z -15..15 about the unit, no skin.
inline std::string step_korvel() {
    return body_test::body_models_bytes({body_test::box_mesh("box", {-10, -8, -15}, {10, 8, 15})});
}

inline const char* const step_objects = R"(<dynamic_object><korvel file="units/step.korvel" orientation_object="box"/>
        <object name="box"/>
        <body name="box_body" fixed="true"><object name="box" collision_type="box" skin_width="0"/></body>
    </dynamic_object>)";

// Where the two steps stand: the left top 10 cm above the left sole, the
// right top 4 cm above the right sole.
inline const kvl::Vector3 left_step{0, 10, -5};
inline const kvl::Vector3 right_step{0, -10, -11};

} // namespace legs_files
