#pragma once
// A test-side animation object file: two animation records, beat and trigger
// events, and bones driven by linear, step, constant and composite
// controllers, one by a controller without keys and one without any, written
// with the test-side object-file writer.
#include "object_file.h"

#include "korvelx/controllers/animation_data.h"
#include "korvelx/controllers/composite_controllers.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/key_events.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/korvel.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/scene/object3d.h"

#include <cmath>
#include <string>

namespace animation_test {

struct AnimationObjectFile {
    AnimationObjectFile() {
        using namespace kvl;
        register_engine_types(factory);

        first.set_name(idstring("first"));
        first.length = 1.0f;
        second.set_name(idstring("second"));
        second.length = 2.5f;
        events.add(new BeatKeyEvent(0.25f, "left"));
        events.add(new TriggerKeyEvent(0.5f, "hips"));
        events.add(new BeatKeyEvent(0.75f, "right"));

        move.set_key(0.0f, {0, 0, 0});
        move.set_key(1.0f, {10, 20, 30});
        turn.set_key(0.0f, GQuat());
        turn.set_key(2.0f, GQuat(0, 0, h, h));
        hips.set_name(idstring("hips"));
        hips.set_controllers({&move, &turn});

        held.value = {1, 2, 3};
        held_rotation.value = GQuat(h, 0, 0, h);
        spine.set_name(idstring("spine"));
        spine.set_controllers({&held, &held_rotation});

        part_a.set_key(0.0f, {1, 0, 0});
        part_a.set_key(1.0f, {2, 0, 0});
        part_b.set_key(1.5f, {5, 0, 0});
        reach.track.add_key(0.0f, &part_a);
        reach.track.add_key(1.5f, &part_b);
        part_r.set_key(0.0f, GQuat(0, h, 0, h));
        twist.track.add_key(0.0f, &part_r);
        arm.set_name(idstring("arm"));
        arm.set_controllers({&reach, &twist});

        // A second bone of the same name, with a position controller without keys.
        arm_again.set_name(idstring("arm"));
        arm_again.set_local_position({4, 5, 6});
        arm_again.set_controllers({&empty_move});

        hand.set_name(idstring("hand"));
        hand.set_local_position({7, 8, 9});
        hand.set_local_rotation(GQuat(0, 0, h, h));

        entries = {{&first, 1},    {&move, 2},     {&turn, 3},       {&hips, 4},  {&events, 5},
                   {&held, 6},     {&held_rotation, 7}, {&spine, 8}, {&part_a, 9}, {&part_b, 10},
                   {&reach, 11},   {&part_r, 12},  {&twist, 13},     {&arm, 14},  {&empty_move, 15},
                   {&arm_again, 16}, {&hand, 17},  {&second, 18}};
    }

    std::string bytes() const { return kvl::test::write_object_file(entries); }

    const float h = std::sqrt(0.5f);
    kvl::ObjectFactory factory;
    kvl::AnimationData first, second;
    kvl::KeyEvents events;
    kvl::LinearVector3Controller move;
    kvl::QuatStepRotationController turn;
    kvl::ConstVector3Controller held;
    kvl::ConstRotationController held_rotation;
    kvl::LinearVector3Controller part_a;
    kvl::StepVector3Controller part_b;
    kvl::CompositeVector3Controller reach;
    kvl::QuatLinearRotationController part_r;
    kvl::CompositeRotationController twist;
    kvl::LinearVector3Controller empty_move;
    kvl::Object3D hips, spine, arm, arm_again, hand;
    std::vector<kvl::test::StreamEntry> entries;
};

} // namespace animation_test
