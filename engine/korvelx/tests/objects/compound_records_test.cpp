// Object files holding the compound, look-at and IK controllers, key events
// and author tags: read through the factory and reference map, saved again
// byte for byte with every reference patched; damaged records fail cleanly.
#include "korvelx/objects/author_tag.h"
#include "korvelx/controllers/composite_controllers.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/controller_types.h"
#include "korvelx/controllers/euler_rotation_controller.h"
#include "korvelx/controllers/ik_chain.h"
#include "korvelx/controllers/key_events.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/controllers/look_at_controllers.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/controllers/xyz_vector3_controller.h"

#include "object_file.h"
#include "record_bytes.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace kvl;
using kvl_test::RecordBytes;
using kvl::test::stream_of;

template <class T>
void add(ObjectFactory& factory) {
    factory.register_type(T::TYPE_ID, &create_persistent<T>);
}

using kvl_test::failure_of;

struct CompoundFile : ::testing::Test {
    CompoundFile() {
        register_controller_types(factory);
        add<Object3D>(factory);
        add<XYZVector3Controller>(factory);
        add<EulerRotationController>(factory);
        add<CompositeVector3Controller>(factory);
        add<CompositeRotationController>(factory);
        add<LookAtRotationController>(factory);
        add<LookAtConstrRotationController>(factory);
        add<IKChainTarget>(factory);
        add<IKChainRotationController>(factory);
        add<KeyEvents>(factory);
        add<AuthorTag>(factory);

        roll.value = 0.25f;
        a.value = 1.5f;
        b.value = -2.0f;
        root.set_name(idstring("root"));
        middle.set_name(idstring("middle"));
        end.set_name(idstring("end"));
        middle.link(&root);
        end.link(&middle);
        middle.set_local_position({10, 0, 0});
        end.set_local_position({10, 0, 0});
        goal.set_local_position({0, 12, 0});
        plane.set_local_position({-10, 0, 0});
        look.roll = &roll;
        look.target = &goal;
        look.object = &root;
        constrained.flags = 0xAA;
        constrained.target = &goal;
        constrained.object = &middle;
        constrained.up_object = &plane;
        chain.set_name(idstring("arm"));
        chain.set_nodes({&root, &middle, &end});
        chain.goal = &goal;
        chain.plane_target = &plane;
        chain.user_word = 0x12345678;
        joint.joint = &middle;
        joint.chain = &chain;
        xyz.x = &a;
        xyz.z = &b;
        euler.first = &roll;
        euler.second = &a;
        euler.third = &b;
        held.value = {1, 2, 3};
        composite.track.add_key(0.0f, &held);
        composite.track.add_key(1.0f, nullptr);
        composite.track.add_key(2.0f, &held);
        composite.track.loop = true;
        turn.value = {0, 0, 0.6f, 0.8f};
        composite_turn.track.add_key(0.0f, &turn);
        composite_turn.track.add_key(1.0f, &euler);
        events.add(new BeatKeyEvent(0.5f, "a"));
        events.add(new TriggerKeyEvent(1.25f, "b"));
        tag.first_text = "author";
        tag.second_text = "";
        tag.value = 7;

        file = test::write_object_file({{&roll, 1},        {&a, 2},          {&b, 3},           {&root, 4},
                                        {&middle, 5},      {&end, 6},        {&goal, 7},        {&plane, 8},
                                        {&look, 9},        {&constrained, 10}, {&chain, 11},    {&joint, 12},
                                        {&xyz, 13},        {&euler, 14},     {&held, 15},       {&composite, 16},
                                        {&turn, 17},       {&composite_turn, 18}, {&events, 19}, {&tag, 20}});
    }
    ~CompoundFile() override {
        end.unlink();
        middle.unlink();
    }

    ObjectFactory factory;
    ConstFloatController roll, a, b;
    Object3D root, middle, end, goal, plane;
    LookAtRotationController look;
    LookAtConstrRotationController constrained;
    IKChainTarget chain;
    IKChainRotationController joint;
    XYZVector3Controller xyz;
    EulerRotationController euler;
    ConstVector3Controller held;
    CompositeVector3Controller composite;
    ConstRotationController turn;
    CompositeRotationController composite_turn;
    KeyEvents events;
    AuthorTag tag;
    std::string file;
};

TEST_F(CompoundFile, ReadsPatchesAndResavesByteForByte) {
    test::LoadedObjects loaded = test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 20u);
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 20; ++id)
        ids.push_back(id);
    EXPECT_EQ(test::rewrite_object_file(loaded, ids), file);

    auto at = [&](uint32_t id) { return loaded[id - 1].get(); };
    auto* read_look = dynamic_cast<LookAtRotationController*>(at(9));
    ASSERT_TRUE(read_look);
    EXPECT_EQ(read_look->roll, at(1));
    EXPECT_EQ(read_look->target, at(7));
    EXPECT_EQ(read_look->object, at(4));
    EXPECT_EQ(read_look->up, Vector3(0, 0, 1));

    auto* read_constrained = dynamic_cast<LookAtConstrRotationController*>(at(10));
    ASSERT_TRUE(read_constrained);
    EXPECT_EQ(read_constrained->flags, 0xAAu);
    EXPECT_EQ(read_constrained->target, at(7));
    EXPECT_EQ(read_constrained->object, at(5));
    EXPECT_EQ(read_constrained->up_object, at(8));

    auto* read_chain = dynamic_cast<IKChainTarget*>(at(11));
    ASSERT_TRUE(read_chain);
    EXPECT_EQ(read_chain->nodes(), (std::vector<Object3D*>{dynamic_cast<Object3D*>(at(4)),
                                                           dynamic_cast<Object3D*>(at(5)),
                                                           dynamic_cast<Object3D*>(at(6))}));
    EXPECT_EQ(read_chain->goal, at(7));
    EXPECT_EQ(read_chain->plane_target, at(8));
    EXPECT_EQ(read_chain->user_word, 0x12345678u);
    EXPECT_EQ(read_chain->solved_stamp(), -1);
    EXPECT_EQ(read_chain->rotations(), std::vector<Matrix4>(3, Matrix4::identity()));
    EXPECT_TRUE(read_chain->lengths().empty());

    auto* read_joint = dynamic_cast<IKChainRotationController*>(at(12));
    ASSERT_TRUE(read_joint);
    EXPECT_EQ(read_joint->joint, at(5));
    EXPECT_EQ(read_joint->chain, at(11));
    // The loaded chain measures its bones at its first solve.
    GQuat q;
    read_joint->evaluate(0.0f, q);
    EXPECT_EQ(read_chain->lengths(), (std::vector<float>{10, 10}));

    auto* read_xyz = dynamic_cast<XYZVector3Controller*>(at(13));
    ASSERT_TRUE(read_xyz);
    EXPECT_EQ(read_xyz->x, at(2));
    EXPECT_EQ(read_xyz->y, nullptr);
    EXPECT_EQ(read_xyz->z, at(3));
    Vector3 v{0, 9, 0};
    read_xyz->evaluate(0.0f, v);
    EXPECT_EQ(v, Vector3(1.5f, 9, -2));

    auto* read_euler = dynamic_cast<EulerRotationController*>(at(14));
    ASSERT_TRUE(read_euler);
    EXPECT_EQ(read_euler->first, at(1));
    EXPECT_EQ(read_euler->second, at(2));
    EXPECT_EQ(read_euler->third, at(3));

    auto* read_composite = dynamic_cast<CompositeVector3Controller*>(at(16));
    ASSERT_TRUE(read_composite);
    ASSERT_EQ(read_composite->track.keys().size(), 3u);
    EXPECT_EQ(read_composite->track.keys()[0].controller, at(15));
    EXPECT_EQ(read_composite->track.keys()[1].controller, nullptr);
    EXPECT_TRUE(read_composite->is_looping());
    Vector3 w;
    read_composite->evaluate(0.5f, w);
    EXPECT_EQ(w, Vector3(1, 2, 3));

    auto* read_turn = dynamic_cast<CompositeRotationController*>(at(18));
    ASSERT_TRUE(read_turn);
    EXPECT_EQ(read_turn->track.keys()[1].controller, at(14));

    auto* read_events = dynamic_cast<KeyEvents*>(at(19));
    ASSERT_TRUE(read_events);
    ASSERT_EQ(read_events->events().size(), 2u);
    EXPECT_EQ(read_events->events()[1]->name(), "b");

    auto* read_tag = dynamic_cast<AuthorTag*>(at(20));
    ASSERT_TRUE(read_tag);
    EXPECT_EQ(read_tag->first_text, "author");
    EXPECT_EQ(read_tag->value, 7u);
}

TEST_F(CompoundFile, EveryTruncationOfTheFileFails) {
    for (size_t length = 0; length < file.size(); ++length)
        EXPECT_NE(failure_of([&] { test::read_object_file(file.substr(0, length)); }), "no failure") << length;
}

TEST_F(CompoundFile, DamagedRecordsFailCleanly) {
    const struct {
        const char* what;
        std::string stream;
        const char* failure;
    } cases[] = {
        {"a key event of unknown kind",
         stream_of(KeyEvents::TYPE_ID, RecordBytes().text("e").u32(2).u32(0).f32(0.5f).text("a").u32(2).f32(1).text("b").bytes),
         "Unknown key event kind 2"},
        {"more key events than the record holds",
         stream_of(KeyEvents::TYPE_ID, RecordBytes().text("e").u32(0x10000000).u32(0).f32(0.5f).text("a").bytes),
         "Archive::check_count()"},
        {"a key event cut short",
         stream_of(KeyEvents::TYPE_ID, RecordBytes().text("e").u32(2).u32(0).f32(0.5f).text("abcdef").u32(1).bytes),
         "Attempt to read past end"},
        {"more chain nodes than the record holds",
         stream_of(IKChainTarget::TYPE_ID, RecordBytes().text("c").u32(0x40000000).u32(0).u32(0).u32(0).bytes),
         "Archive::check_count()"},
        {"a chain without its user word",
         stream_of(IKChainTarget::TYPE_ID, RecordBytes().text("c").u32(0).u32(0).u32(0).bytes),
         "Attempt to read past end"},
        {"more composite keys than the record holds",
         stream_of(CompositeVector3Controller::TYPE_ID,
                   RecordBytes().text("k").u32(0).floats({0, 1}).u32(2).f32(0).u32(0).bytes),
         "Archive::check_count()"},
        {"a look-at record cut short",
         stream_of(LookAtConstrRotationController::TYPE_ID, RecordBytes().text("l").u32(0x2A).u32(0).bytes),
         "Attempt to read past end"},
        {"an author tag without its value",
         stream_of(AuthorTag::TYPE_ID, RecordBytes().text("t").text("x").text("y").u32(0).bytes.substr(0, 8)),
         "Attempt to read past end"},
    };
    for (const auto& c : cases) {
        const std::string failure = failure_of([&] { test::read_object_file(c.stream); });
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
    }
}

} // namespace
