// The world's ambient entries: made once per positioned object, their
// instances dropped beyond 1.3 of the range, kept between 1.1 and 1.3, and
// at most 30 entries visited a frame.
#include "../support/world_fixture.h"

#include "openal/world/ambient_instance.h"

namespace ambient_test {

using openal_test::ProbeInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class AmbientTest : public WorldFixture {
protected:
    // An ambient "near" object (range 1000) with an instance playing for it.
    openal::AmbientInstance& playing_entry(const kvl::Vector3& at, int* destroyed) {
        openal::SoundObject& object = sound("near");
        object.set_position(at);
        object.set_ambient(true);
        auto* entry = static_cast<openal::AmbientInstance*>(object.play(nullptr, 1, 0));
        EXPECT_NE(entry, nullptr);
        auto* instance = new ProbeInstance(destroyed);
        world->register_instance(&object, instance, id("sfx"));
        entry->set_current(instance);
        return *entry;
    }
};

TEST_F(AmbientTest, PlayGivesTheObjectsOneEntryAndNoneWithoutAPosition) {
    start_world();
    openal::SoundObject& object = sound("near");
    object.set_ambient(true);
    EXPECT_EQ(object.play(nullptr, 1, 0), nullptr);
    EXPECT_TRUE(world->ambient_entries().empty());

    object.set_position({100, 0, 0});
    kvl::SoundInstance* entry = object.play(nullptr, 1, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->is_a(openal::AmbientInstance::TYPE_ID));
    EXPECT_TRUE(entry->is_a(kvl::SoundInstance::TYPE_ID));
    EXPECT_EQ(object.play(nullptr, 1, 0), entry);
    EXPECT_EQ(world->ambient_entries().size(), 1u);

    // Stopping all its instances removes the entry; a new play makes another.
    object.stop(0, kvl::Sound::all_instances());
    EXPECT_TRUE(world->ambient_entries().empty());
    EXPECT_NE(object.play(nullptr, 1, 0), nullptr);
    EXPECT_EQ(world->ambient_entries().size(), 1u);
}

TEST_F(AmbientTest, TheEntryForwardsToItsCurrentInstance) {
    start_world();
    int destroyed = 0;
    openal::AmbientInstance& entry = playing_entry({100, 0, 0}, &destroyed);
    auto* playing = static_cast<ProbeInstance*>(entry.current());
    EXPECT_TRUE(entry.is_playing());
    entry.pause();
    EXPECT_TRUE(playing->paused);
    entry.set_control(id("gain_abs"), 0.5f);
    EXPECT_EQ(playing->last_value, 0.5f);
    // Stopping the handle removes the entry and the instance it played.
    entry.stop();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(world->ambient_entries().empty());
}

TEST_F(AmbientTest, DistanceDecidesWithAGapBetweenStartAndStop) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    struct Case {
        float x;  // the entry's distance; its range is 1000
        bool kept;
    };
    const Case cases[] = {{1200.0f, true}, {1290.0f, true}, {1310.0f, false}, {5000.0f, false}};
    for (const Case& c : cases) {
        int destroyed = 0;
        openal::AmbientInstance& entry = playing_entry({c.x, 0, 0}, &destroyed);
        step();
        EXPECT_EQ(destroyed, c.kept ? 0 : 1) << c.x;
        EXPECT_EQ(entry.current() != nullptr, c.kept) << c.x;
        objects.back()->stop(0, kvl::Sound::all_instances());
    }
}

TEST_F(AmbientTest, WithoutAListenerTheInstanceGoes) {
    start_world();
    int destroyed = 0;
    openal::AmbientInstance& entry = playing_entry({10, 0, 0}, &destroyed);
    step();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(entry.current(), nullptr);
    EXPECT_EQ(world->ambient_entries().size(), 1u);
}

TEST_F(AmbientTest, ThirtyEntriesAFrameInTurn) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    int destroyed = 0;
    for (int i = 0; i < 40; ++i) playing_entry({5000.0f + float(i), 0, 0}, &destroyed);
    step();
    EXPECT_EQ(destroyed, 30);
    step();
    EXPECT_EQ(destroyed, 40);
}

TEST_F(AmbientTest, ALinkToAnInstanceTheWorldDroppedIsClearedAfterASecond) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    openal::AmbientInstance& entry = playing_entry({1200, 0, 0}, nullptr);
    // Unregistered behind the entry's back, but alive.
    ProbeInstance stray;
    entry.set_current(&stray);
    entry.set_checked_at(world->time());
    step(0.5f);
    EXPECT_EQ(entry.current(), &stray);
    step(0.6f);
    EXPECT_EQ(entry.current(), nullptr);
    EXPECT_FALSE(entry.linked());
}

} // namespace ambient_test
