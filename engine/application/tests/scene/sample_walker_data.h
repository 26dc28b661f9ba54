#pragma once
// The sample's walker as the tests describe it: a skeleton of plain nodes
// (root, hips, spine, a thigh and a shin per leg) with a box torso, a round
// head and a box per leg segment hanging from the bones, in centimetres,
// z up, facing +y; and the sources of its two animations, which the data
// compiler compiles at the game's start. "idle" (2 s) holds the standing
// pose; "walk" (1 s) swings the thighs 25° about x, the left leg forward at
// 0.25 and the right at 0.75, where the hips dip (and where the animation
// set's "footstep" keys fire). The committed files are checked against
// these.
#include "scene_objects_file.h"

#include "../animation/animation_project.h"
#include "../../../korvelx/tests/support/object_file.h"

#include "korvelx/controllers/animation_data.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kvl_test {

inline constexpr const char* sample_walker_model_path = "data/objects/walker.korvel";
inline constexpr const char* sample_walker_idle_path = "db/animation/walker_idle.korvel";
inline constexpr const char* sample_walker_walk_path = "db/animation/walker_walk.korvel";

inline constexpr float sample_walker_idle_length = 2.0f;
inline constexpr float sample_walker_walk_length = 1.0f;
inline constexpr float sample_walker_swing_degrees = 25.0f;
// Fractions of the walk where a foot comes down.
inline constexpr float sample_walker_steps[] = {0.25f, 0.75f};

// Each bone's place under its parent in the standing pose.
inline std::vector<SceneNode> sample_walker_bones() {
    return {{"root", {0, 0, 0}},          {"hips", {0, 0, 60}, "root"},      {"spine", {0, 0, 5}, "hips"},
            {"thigh_l", {0, 10, 0}, "hips"}, {"shin_l", {0, 0, -30}, "thigh_l"}, {"thigh_r", {0, -10, 0}, "hips"},
            {"shin_r", {0, 0, -30}, "thigh_r"}};
}

inline SceneObjects sample_walker_objects() {
    SceneObjects objects;
    objects.nodes = sample_walker_bones();
    objects.materials = {{"walker_body"}, {"walker_head"}, {"walker_legs"}};
    const auto hung = [](const char* name, SceneShape shape, float size, kvl::Vector3 at, uint32_t material,
                         const char* bone) {
        SceneMesh mesh{name, shape, size, at, material};
        mesh.parent = bone;
        return mesh;
    };
    objects.meshes = {hung("torso", SceneShape::CUBE, 20.0f, {0, 0, 20}, 0, "spine"),
                      hung("head", SceneShape::SPHERE, 12.0f, {0, 0, 52}, 1, "spine"),
                      hung("thigh_l_box", SceneShape::CUBE, 8.0f, {0, 0, -12}, 2, "thigh_l"),
                      hung("shin_l_box", SceneShape::CUBE, 8.0f, {0, 0, -22}, 2, "shin_l"),
                      hung("thigh_r_box", SceneShape::CUBE, 8.0f, {0, 0, -12}, 2, "thigh_r"),
                      hung("shin_r_box", SceneShape::CUBE, 8.0f, {0, 0, -22}, 2, "shin_r")};
    return objects;
}

// A turn of the given degrees about x.
inline kvl::GQuat sample_walker_swing(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return kvl::GQuat(std::sin(half), 0.0f, 0.0f, std::cos(half));
}

// Every bone held in the standing pose from the first key to the last.
inline std::vector<animation_test::BoneKeys> sample_walker_idle_keys() {
    std::vector<animation_test::BoneKeys> keys;
    for (const SceneNode& bone : sample_walker_bones())
        keys.push_back({bone.name,
                        {{0.0f, bone.position}, {sample_walker_idle_length, bone.position}},
                        {{0.0f, kvl::GQuat(0, 0, 0, 1)}, {sample_walker_idle_length, kvl::GQuat(0, 0, 0, 1)}}});
    return keys;
}

// The standing pose with the hips dipping 3 cm at each step and the thighs
// swinging in opposition: the left forward (+y) at the first step.
inline std::vector<animation_test::BoneKeys> sample_walker_walk_keys() {
    std::vector<animation_test::BoneKeys> keys = sample_walker_idle_keys();
    const float swing = sample_walker_swing_degrees;
    for (animation_test::BoneKeys& bone : keys) {
        const kvl::Vector3 rest = bone.positions.front().second;
        if (bone.name == "hips")
            bone.positions = {{0.0f, rest}, {0.25f, rest - kvl::Vector3(0, 0, 3)}, {0.5f, rest},
                              {0.75f, rest - kvl::Vector3(0, 0, 3)}, {1.0f, rest}};
        else
            bone.positions = {{0.0f, rest}, {1.0f, rest}};
        const float sign = bone.name == "thigh_l" ? 1.0f : bone.name == "thigh_r" ? -1.0f : 0.0f;
        if (sign != 0.0f)
            bone.rotations = {{0.0f, sample_walker_swing(0)},
                              {0.25f, sample_walker_swing(sign * swing)},
                              {0.5f, sample_walker_swing(0)},
                              {0.75f, sample_walker_swing(-sign * swing)},
                              {1.0f, sample_walker_swing(0)}};
        else
            bone.rotations = {{0.0f, kvl::GQuat(0, 0, 0, 1)}, {1.0f, kvl::GQuat(0, 0, 0, 1)}};
    }
    return keys;
}

// An animation as an object file, the data compiler's source: a linear
// position and rotation track per bone, keyed where the description keys it
// (in seconds).
inline std::string sample_walker_animation_source(float length, const std::vector<animation_test::BoneKeys>& bones) {
    kvl::test::StreamObjects objects;
    auto* animation = objects.enter(std::make_unique<kvl::AnimationData>());
    animation->set_name(kvl::idstring("take"));
    animation->length = length;
    for (const animation_test::BoneKeys& bone : bones) {
        auto* move = objects.enter(std::make_unique<kvl::LinearVector3Controller>());
        for (const auto& [time, position] : bone.positions)
            move->set_key(time, position);
        auto* turn = objects.enter(std::make_unique<kvl::QuatLinearRotationController>());
        for (const auto& [time, rotation] : bone.rotations)
            turn->set_key(time, rotation);
        auto* node = objects.enter(std::make_unique<kvl::Object3D>());
        node->set_name(kvl::idstring(bone.name.c_str()));
        node->set_controllers({move, turn});
    }
    return objects.bytes();
}

inline std::string sample_walker_idle_source() {
    return sample_walker_animation_source(sample_walker_idle_length, sample_walker_idle_keys());
}

inline std::string sample_walker_walk_source() {
    return sample_walker_animation_source(sample_walker_walk_length, sample_walker_walk_keys());
}

} // namespace kvl_test
