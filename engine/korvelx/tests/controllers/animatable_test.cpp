#include "korvelx/controllers/animation.h"
#include "korvelx/controllers/animation_data.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/reference_map.h"

#include "record_bytes.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kvl;
using kvl_test::RecordBytes;

using kvl_test::failure_of;

std::string saved(PersistentObject& object, CloneMapping& ids) {
    Archive out = kvl_test::growing_archive();
    object.save(out, ids);
    return kvl_test::bytes_of(out);
}

TEST(Animatable, ChannelsAreWrittenLastFirstAndLoadBackWithTheirMask) {
    ConstVector3Controller a;
    Animatable animatable;
    animatable.set_controllers({&a, nullptr});
    // Trailing empty channels are dropped by set_controllers; set_controller keeps them.
    animatable.set_controller(1, nullptr);
    ASSERT_EQ(animatable.controllers().size(), 2u);
    CloneMapping ids;
    ids.add_reference_id(&a, 7);
    const std::string record = saved(animatable, ids);
    EXPECT_EQ(record, RecordBytes().text("").u32(2).u32(0).u32(0).u32(0).u32(7).u32(0).u32(0).bytes);

    Animatable loaded;
    loaded.set_controller(4, &a);
    Archive in = kvl_test::archive_over(record);
    ReferenceMap references;
    loaded.load(in, references);
    EXPECT_EQ(loaded.active_mask(), 1u);
    ASSERT_EQ(loaded.controllers().size(), 2u);
    EXPECT_EQ(loaded.controllers()[0], nullptr);
    references.register_ref(7, &a);
    EXPECT_EQ(loaded.controllers()[0], &a);
    EXPECT_EQ(loaded.controllers()[1], nullptr);
}

TEST(Animatable, SetControllerGrowsTheChannelsUpToThirtyOne) {
    ConstVector3Controller a, b, c;
    Animatable animatable;
    animatable.set_controllers({&a, &b});
    animatable.set_controller(5, &c);
    ASSERT_EQ(animatable.controllers().size(), 6u);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(animatable.controllers()[i], nullptr);
    EXPECT_EQ(animatable.active_mask(), 0b100011u);
    animatable.set_controller(1, nullptr);
    EXPECT_EQ(animatable.active_mask(), 0b100001u);
    animatable.set_controller(30, &c);
    EXPECT_EQ(animatable.controllers().size(), 31u);
    EXPECT_EQ(animatable.active_mask(), 0x40000021u);

    for (uint32_t channel : {31u, 36u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channel);
        EXPECT_NE(failure_of([&] { animatable.set_controller(channel, &a); }).find(" s < 32"), std::string::npos);
        EXPECT_EQ(animatable.controllers().size(), 31u);
        EXPECT_EQ(animatable.active_mask(), 0x40000021u);
    }
}

TEST(Animatable, SetControllersDropsTrailingEmptyChannels) {
    ConstVector3Controller a;
    Animatable animatable;
    animatable.set_controllers({&a, nullptr, nullptr});
    EXPECT_EQ(animatable.controllers(), std::vector<Controller*>{&a});
    EXPECT_EQ(animatable.active_mask(), 1u);
    animatable.set_controllers({nullptr, nullptr});
    EXPECT_EQ(animatable.controllers(), std::vector<Controller*>{nullptr});
    EXPECT_EQ(animatable.active_mask(), 0u);
}

TEST(Animatable, ChannelCountsOfThirtyTwoOrMoreFailTheLoad) {
    const struct {
        uint32_t count;
        const char* text;
    } cases[] = {
        {32, "Animatable::load() Controller count of 32 exceeds 31 in archive 'model.korvel'"},
        {0xFFFFFFFFu, "Animatable::load() Controller count of 4294967295 exceeds 31 in archive 'model.korvel'"},
    };
    for (const auto& c : cases) {
        Animatable animatable;
        Archive in = kvl_test::archive_over(RecordBytes().text("").u32(c.count).bytes, "model.korvel");
        ReferenceMap references;
        try {
            animatable.load(in, references);
            ADD_FAILURE() << c.count << " controllers loaded";
        } catch (const kvl::ObjectFileError& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

// An animatable that evaluates its channels at a ramped time over a timer.
struct Channels : ::testing::Test {
    Channels() {
        time.clock.set(clock.get());
        time.speed = 1.0f;
        animatable.set_time_source(&time);
        position.set_key(0.0f, {0, 0, 0});
        position.set_key(10.0f, {10, 0, 0});
        turn.set_key(0.0f, GQuat());
        turn.set_key(10.0f, GQuat(0, 0, 1, 0));
    }
    std::unique_ptr<Timer> clock = std::make_unique<Timer>();
    RampedValue time;
    Animatable animatable;
    LinearVector3Controller position;
    QuatStepRotationController turn;
};

TEST_F(Channels, AChannelOfAnotherKindOrOutOfRangeLeavesTheOutput) {
    animatable.set_controllers({&position, &position});
    clock->advance(4.0f);
    const GQuat sentinel(9, 9, 9, 9);
    GQuat q = sentinel;
    animatable.evaluate_rotation(1, q);
    EXPECT_EQ(q, sentinel);
    animatable.evaluate_rotation(7, q);
    EXPECT_EQ(q, sentinel);
    Vector3 v(-1, -1, -1);
    animatable.evaluate_vector3(5, v);
    EXPECT_EQ(v, Vector3(-1, -1, -1));
    animatable.evaluate_vector3(1, v);
    EXPECT_EQ(v, Vector3(4, 0, 0));

    animatable.set_controllers({nullptr, &turn});
    animatable.evaluate_vector3(0, v);
    EXPECT_EQ(v, Vector3(4, 0, 0));
    clock->advance(7.0f);
    animatable.evaluate_rotation(1, q);
    EXPECT_EQ(q, GQuat(0, 0, 1, 0));
}

TEST_F(Channels, TheTimeSourceStopsAtItsTargetBeforeItIsRead) {
    animatable.set_controllers({&position});
    time.has_target = true;
    time.target = 4.0f;
    clock->advance(6.0f);
    Vector3 v;
    animatable.evaluate_vector3(0, v);
    EXPECT_EQ(v, Vector3(4, 0, 0));
    EXPECT_TRUE(time.stopped);
    clock->advance(3.0f);
    animatable.evaluate_vector3(0, v);
    EXPECT_EQ(v, Vector3(4, 0, 0));
}

// A controller that depends on a node, and an animatable whose mask can be
// cleared under a channel that still holds a controller.
struct FollowController : Vector3Controller {
    void evaluate(const float&, Vector3&) override {}
    void collect_dependencies(std::vector<Object3D*>& objects) override { objects.push_back(on); }
    Object3D* on = nullptr;
};

struct MaskedAnimatable : Animatable {
    void clear_bit(uint32_t channel) { _active_mask &= ~(1u << channel); }
};

TEST(Animatable, DependenciesComeFromChannelsWhoseBitIsSet) {
    Object3D first, second;
    FollowController a, b;
    a.on = &first;
    b.on = &second;
    MaskedAnimatable animatable;
    animatable.set_controllers({&a, &b});
    std::vector<Object3D*> dependencies;
    animatable.collect_dependencies(dependencies);
    EXPECT_EQ(dependencies, (std::vector<Object3D*>{&first, &second}));
    animatable.clear_bit(0);
    dependencies.clear();
    animatable.collect_dependencies(dependencies);
    EXPECT_EQ(dependencies, std::vector<Object3D*>{&second});
}

TEST(Animatable, TypeAndSharing) {
    Animatable animatable;
    EXPECT_EQ(animatable.type_id(), 0x74F7363Fu);
    for (uint32_t id : {0x74F7363Fu, 0x2EB43C77u, 0x63BE3013u})
        EXPECT_TRUE(animatable.is_a(id));
    EXPECT_FALSE(animatable.is_a(0x7A136AF5u));
    EXPECT_EQ(animatable.clone(), nullptr);
}

TEST(AnimationData, RecordKeepsTheHeaderWordAndResolvesItsAnimatables) {
    Animatable walk, run;
    AnimationData data;
    data.set_name(idstring("cycle"));
    data.header_word = 0xA1B2C3D4;
    data.length = 2.5f;
    data.animatables = {&walk, nullptr, &run};
    CloneMapping ids;
    ids.add_reference_id(&walk, 3);
    ids.add_reference_id(&run, 4);
    const std::string record = saved(data, ids);
    EXPECT_EQ(record, RecordBytes().text("cycle").u32(0xA1B2C3D4).f32(2.5f).u32(3).u32(3).u32(0).u32(4).bytes);

    AnimationData loaded;
    Archive in = kvl_test::archive_over(record);
    ReferenceMap references;
    references.register_ref(4, &run);
    loaded.load(in, references);
    references.register_ref(3, &walk);
    EXPECT_EQ(loaded.header_word, 0xA1B2C3D4u);
    EXPECT_EQ(loaded.length, 2.5f);
    EXPECT_EQ(loaded.animatables, (std::vector<Animatable*>{&walk, nullptr, &run}));
    EXPECT_EQ(saved(loaded, ids), record);
    EXPECT_EQ(loaded.type_id(), 0x5DC011B8u);
    EXPECT_TRUE(loaded.is_a(0x2EB43C77u));
    EXPECT_FALSE(loaded.is_a(0x74F7363Fu));

    // A count beyond the record fails before anything is sized.
    AnimationData oversized;
    Archive cut = kvl_test::archive_over(RecordBytes().text("").u32(0).f32(1).u32(0x40000000).u32(3).bytes);
    EXPECT_THROW(oversized.load(cut, references), std::range_error);
    EXPECT_TRUE(oversized.animatables.empty());
}

} // namespace
