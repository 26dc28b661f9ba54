// The world's listeners: ids, the generation, the two lists, pruning of dead
// sources, the nearest listener, and the AL listener the update resets.
#include "../support/world_fixture.h"

#include "korvelx/utility/error.h"

#include <AL/al.h>

namespace listener_set_test {

using openal_test::WorldFixture;

class ListenerSetTest : public WorldFixture {
protected:
    std::vector<uint32_t> enabled_ids() const {
        std::vector<uint32_t> ids;
        for (const openal::Listener& listener : world->listener_set().enabled()) ids.push_back(listener.id);
        return ids;
    }
};

TEST_F(ListenerSetTest, IdsCountFromOneAndEveryChangeBumpsTheGeneration) {
    start_world();
    openal::ListenerSet& set = world->listener_set();
    kvl::Object3D& a = object_at({0, 0, 0});
    uint32_t generation = set.generation();
    auto changed = [&] {
        const bool bumped = set.generation() != generation;
        generation = set.generation();
        return bumped;
    };
    EXPECT_EQ(world->add_listener(&a, nullptr, nullptr), 1u);
    EXPECT_TRUE(changed());
    EXPECT_EQ(world->add_listener(&a, nullptr, nullptr), 2u);
    EXPECT_EQ(world->add_listener(&a, nullptr, nullptr), 3u);
    EXPECT_TRUE(changed());
    world->set_listener(2, &a, nullptr, nullptr);
    EXPECT_TRUE(changed());
    world->set_listener_enabled(2, false);
    EXPECT_TRUE(changed());
    // Already disabled: nothing moves, nothing changes.
    world->set_listener_enabled(2, false);
    EXPECT_FALSE(changed());
    world->remove_listener(1);
    EXPECT_TRUE(changed());
    world->clear_listeners();
    EXPECT_TRUE(changed());
    EXPECT_TRUE(set.enabled().empty());
    EXPECT_TRUE(set.disabled().empty());
    // Ids go on after a clear.
    EXPECT_EQ(world->add_listener(&a, nullptr, nullptr), 4u);
}

TEST_F(ListenerSetTest, ReenablingMovesToTheEndAndRemovingADisabledOneDoesNothing) {
    start_world();
    kvl::Object3D& a = object_at({0, 0, 0});
    for (int i = 0; i < 3; ++i) world->add_listener(&a, nullptr, nullptr);
    world->set_listener_enabled(1, false);
    EXPECT_EQ(enabled_ids(), (std::vector<uint32_t>{2, 3}));
    world->remove_listener(1);
    ASSERT_EQ(world->listener_set().disabled().size(), 1u);
    world->set_listener_enabled(1, true);
    EXPECT_EQ(enabled_ids(), (std::vector<uint32_t>{2, 3, 1}));
    world->remove_listener(99);
    EXPECT_EQ(enabled_ids(), (std::vector<uint32_t>{2, 3, 1}));
}

TEST_F(ListenerSetTest, MissingSourcesDefaultToTheDistanceSource) {
    start_world();
    kvl::Object3D& a = object_at({0, 0, 0});
    kvl::Object3D& b = object_at({1, 0, 0});
    world->add_listener(&a, nullptr, &b);
    const openal::Listener& listener = world->listener_set().enabled().front();
    EXPECT_EQ(listener.distance_source.get(), &a);
    EXPECT_EQ(listener.orientation_source.get(), &a);
    EXPECT_EQ(listener.occlusion_source.get(), &b);
}

TEST_F(ListenerSetTest, ADeadSourcePrunesItsListener) {
    start_world();
    openal::ListenerSet& set = world->listener_set();
    kvl::Object3D& a = object_at({0, 0, 0});
    auto doomed = std::make_unique<kvl::Object3D>();
    world->add_listener(&a, nullptr, nullptr);
    world->add_listener(&a, doomed.get(), nullptr);
    ASSERT_TRUE(set.has_listeners());
    const uint32_t generation = set.generation();
    doomed.reset();
    EXPECT_TRUE(set.has_listeners());
    EXPECT_EQ(enabled_ids(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(set.generation(), generation + 1);
    scene.clear();
    EXPECT_FALSE(set.has_listeners());
}

TEST_F(ListenerSetTest, TheNearestIsTheClosestDistanceSourceAndTheFirstOfEquals) {
    start_world();
    kvl::Object3D& left = object_at({-100, 0, 0});
    kvl::Object3D& right = object_at({100, 0, 0});
    kvl::Object3D& also_right = object_at({100, 0, 0});
    world->add_listener(&left, nullptr, nullptr);
    world->add_listener(&right, nullptr, nullptr);
    world->add_listener(&also_right, nullptr, nullptr);
    openal::ListenerSet& set = world->listener_set();
    // Objects moving between the listeners: the nearest follows them.
    const std::pair<kvl::Vector3, uint32_t> cases[] = {
        {{-90, 0, 0}, 1}, {{-1, 50, 0}, 1}, {{1, 50, 0}, 2}, {{300, 0, 0}, 2}, {{0, 0, 0}, 1},
    };
    for (const auto& [point, id] : cases)
        EXPECT_EQ(set.nearest(point).id, id) << point.x << " " << point.y;
    // Listeners move with their objects: the left one passes the right ones.
    left.set_position({500, 0, 0});
    left.update_world_transform();
    EXPECT_EQ(set.nearest({350, 0, 0}).id, 1u);
    EXPECT_EQ(set.nearest({-90, 0, 0}).id, 2u);
    world->clear_listeners();
    EXPECT_THROW(set.nearest({0, 0, 0}), kvl::ErrorWithCStack);
}

TEST_F(ListenerSetTest, TheUpdatePutsTheAlListenerBackAtTheOrigin) {
    start_world();
    for (int frame = 0; frame < 2; ++frame) {
        alListener3f(AL_POSITION, 5.0f, 6.0f, 7.0f);
        const ALfloat skewed[6] = {1, 0, 0, 0, 1, 0};
        alListenerfv(AL_ORIENTATION, skewed);
        step();
        ALfloat position[3] = {-1, -1, -1};
        ALfloat orientation[6] = {};
        alGetListenerfv(AL_POSITION, position);
        alGetListenerfv(AL_ORIENTATION, orientation);
        EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(std::vector<float>(orientation, orientation + 6), (std::vector<float>{0, 1, 0, 0, 0, 1}));
    }
}

TEST_F(ListenerSetTest, ParametersOfUnknownIdsShareOneSpareRecord) {
    start_world();
    kvl::Object3D& a = object_at({0, 0, 0});
    world->add_listener(&a, nullptr, nullptr);
    world->set_listener_parameter(1, "floor", "wood");
    world->set_listener_parameter(7, "floor", "stone");
    EXPECT_EQ(world->listener_parameter(1, "floor"), "wood");
    EXPECT_EQ(world->listener_parameter(8, "floor"), "stone");
    EXPECT_EQ(world->listener_parameter(1, "roof"), "");
}

} // namespace listener_set_test
