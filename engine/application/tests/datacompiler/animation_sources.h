#pragma once
// Animation object files for the animation step's tests, written with the
// test-side object-file writer: bones whose position follows a slow sine of
// 0.4 units across a 100-unit walk, sampled 31 times in one second, and whose
// rotation holds still. A straight line stays within 0.4 of every sample, so a
// position tolerance of 1 keeps few keys where 0.001 keeps many.
#include "../../../korvelx/tests/support/object_file.h"

#include "korvelx/controllers/animation_data.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/scene/object3d.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace datacompiler_test {

inline std::string animation_source(const std::vector<std::string>& bones) {
    kvl::test::StreamObjects objects;
    auto* animation = objects.enter(std::make_unique<kvl::AnimationData>());
    animation->set_name(kvl::idstring("take"));
    animation->length = 1.0f;
    for (const std::string& name : bones) {
        auto* move = objects.enter(std::make_unique<kvl::LinearVector3Controller>());
        for (int i = 0; i <= 30; ++i) {
            const float t = static_cast<float>(i) / 30.0f;
            move->set_key(t, {100.0f * t, 0.4f * std::sin(6.2831853f * t), 0.0f});
        }
        auto* turn = objects.enter(std::make_unique<kvl::QuatLinearRotationController>());
        turn->set_key(0.0f, kvl::GQuat());
        turn->set_key(1.0f, kvl::GQuat());
        auto* bone = objects.enter(std::make_unique<kvl::Object3D>());
        bone->set_name(kvl::idstring(name.c_str()));
        bone->set_controllers({move, turn});
    }
    return objects.bytes();
}

} // namespace datacompiler_test
