// The world's update of its registered instances, and which of its sounds
// count as looping.
#include "../support/world_fixture.h"

#include "openal/world/ambient_instance.h"

#include <algorithm>

namespace instance_update_test {

using openal_test::ProbeInstance;
using openal_test::UpdatedInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class InstanceUpdateTest : public WorldFixture {};

TEST_F(InstanceUpdateTest, FinishedInstancesLoseTheirEchoLinkAndGo) {
    start_world();
    openal::SoundObject& object = sound("near");
    int destroyed = 0;
    auto* short_one = new UpdatedInstance(&destroyed, 2);
    auto* long_one = new UpdatedInstance(&destroyed, 4);
    // An instance the world cannot update stays until it is stopped.
    auto* plain = new ProbeInstance(&destroyed);
    short_one->set_echo_link(long_one, 0.5f, true);
    world->register_instance(&object, short_one, id("sfx"));
    world->register_instance(&object, long_one, id("sfx"));
    world->register_instance(&object, plain, id("sfx"));

    step();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(short_one->updates, 1);
    step();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(world->is_registered(short_one));
    EXPECT_EQ(long_one->updates, 2);
    step();
    step();
    EXPECT_EQ(destroyed, 2);
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(world->is_registered(plain));
    EXPECT_EQ(world->sound_of_instance(plain), &object);
    object.stop(0, kvl::Sound::all_instances());
    EXPECT_EQ(destroyed, 3);
}

TEST_F(InstanceUpdateTest, AFinishedInstanceHasItsEchoLinkCleared) {
    start_world();
    openal::SoundObject& object = sound("near");
    // Reads, as it goes, what the world told it last.
    struct Witness : UpdatedInstance {
        explicit Witness(bool* linked_at_end) : UpdatedInstance(nullptr, 1), linked_at_end(linked_at_end) {}
        ~Witness() override { *linked_at_end = echo_linked || echo_instance; }
        bool* linked_at_end;
    };
    bool linked_at_end = true;
    auto* instance = new Witness(&linked_at_end);
    instance->set_echo_link(instance, 0.5f, true);
    world->register_instance(&object, instance, id("sfx"));
    step();
    EXPECT_FALSE(world->is_registered(instance));
    EXPECT_FALSE(linked_at_end);
}

TEST_F(InstanceUpdateTest, LoopingSoundsAreLoopingDefinitionsAndAmbientEntriesOnce) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    openal::SoundObject& hum = sound("hum");
    openal::SoundObject& near = sound("near");
    openal::SoundObject& ambient = sound("far");
    ambient.set_position({100, 0, 0});
    ambient.set_ambient(true);
    ASSERT_NE(ambient.play(nullptr, 1, 0), nullptr);
    // Two looping instances of one object list it once.
    world->register_instance(&hum, new ProbeInstance, id("sfx"), sound("fx", "hum"), sound("fx", "hum"));
    world->register_instance(&hum, new ProbeInstance, id("sfx"), sound("fx", "hum"), sound("fx", "hum"));
    world->register_instance(&near, new ProbeInstance, id("sfx"), sound("fx", "near"), sound("fx", "near"));

    std::vector<kvl::Sound*> looping;
    world->collect_looping_sounds(looping);
    ASSERT_EQ(looping.size(), 2u);
    EXPECT_EQ(std::count(looping.begin(), looping.end(), &hum), 1);
    EXPECT_EQ(std::count(looping.begin(), looping.end(), &ambient), 1);
    // What the vector held already is not added again.
    world->collect_looping_sounds(looping);
    EXPECT_EQ(looping.size(), 2u);
}

TEST_F(InstanceUpdateTest, TheViewportsCameraBecomesTheOnlyListenerOnce) {
    start_world();
    kvl::Object3D& first = object_at({0, 0, 0});
    kvl::Object3D& camera = object_at({0, 500, 0});
    world->add_listener(&first, nullptr, nullptr);
    world->add_listener(&first, nullptr, nullptr);
    world->listen_only_to(&camera);
    const openal::ListenerSet& set = world->listener_set();
    ASSERT_EQ(set.enabled().size(), 1u);
    EXPECT_EQ(set.enabled()[0].distance_source.get(), &camera);
    EXPECT_EQ(set.enabled()[0].orientation_source.get(), &camera);
    EXPECT_EQ(set.enabled()[0].occlusion_source.get(), &camera);
    // Asked again every frame, it changes nothing that instances would notice.
    const uint32_t generation = set.generation();
    world->listen_only_to(&camera);
    EXPECT_EQ(set.generation(), generation);
    world->listen_only_to(&first);
    EXPECT_NE(set.generation(), generation);
    EXPECT_EQ(set.enabled()[0].distance_source.get(), &first);
}

} // namespace instance_update_test
