// Ambient entries playing real instances on the loopback device: an entry
// starts its sound as the listener comes within 1.1 of its range, stops it
// beyond 1.3 and keeps what it has between; its handle's is_playing follows
// the instance it currently plays, and stopping every instance of the object
// removes the entry.
#include "../instances/instance_fixture.h"

#include "openal/instances/wave_instance.h"
#include "openal/world/ambient_instance.h"

namespace ambient_play_test {

using openal_test::InstanceFixture;

class AmbientPlayTest : public InstanceFixture {
protected:
    // A loop that fades out at 1000 m: a range of 100000 units. Looping, it
    // plays beyond its range too.
    void SetUp() override {
        InstanceFixture::SetUp();
        add_soundbank("ambient", R"(<soundbank default_wavebank="tones">
            <sound name="drone" wave="a440" loop="true" zero_distance="1000" reverb="-60"/></soundbank>)");
    }
    static constexpr float range = 100000.0f;

    openal::AmbientInstance& ambient_entry(openal::SoundObject& object) {
        object.set_ambient(true);
        auto* entry = static_cast<openal::AmbientInstance*>(object.play(nullptr, 1, 0));
        EXPECT_NE(entry, nullptr);
        return *entry;
    }
};

TEST_F(AmbientPlayTest, TheEntryStartsBelowOneAndATenthStopsAboveOneAndThreeTenthsAndKeepsItsStateBetween) {
    start_instances();
    openal::SoundObject& object = placed("drone", {0, 1.05f * range, 0});
    openal::AmbientInstance& entry = ambient_entry(object);
    EXPECT_FALSE(entry.is_playing()) << "nothing plays before the world's update";

    // The listener stays at the origin; the object moves along +y.
    const struct {
        float at;      // in ranges
        bool playing;  // after one update
        bool same;     // the instance of the step before
    } steps[] = {{1.05f, true, false}, {1.2f, true, true},  {1.35f, false, false},
                 {1.2f, false, false}, {1.05f, true, false}, {1.29f, true, true}};
    kvl::SoundInstance* before = nullptr;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        object.set_position({0, s.at * range, 0});
        run(1);
        kvl::SoundInstance* now = entry.current();
        EXPECT_EQ(entry.is_playing(), s.playing);
        EXPECT_EQ(now != nullptr, s.playing);
        if (now) {
            EXPECT_TRUE(world->is_registered(now));
            EXPECT_TRUE(dynamic_cast<openal::WaveInstance*>(now)) << "the object's own sound plays";
        }
        if (s.same) {
            EXPECT_EQ(now, before);
        } else if (before) {
            EXPECT_FALSE(world->is_registered(before)) << "the instance it stopped goes";
        }
        before = now;
    }

    // The instance stopped behind the entry's back: the handle no longer plays.
    ASSERT_NE(before, nullptr);
    before->stop();
    EXPECT_FALSE(entry.is_playing());
    // Between the bounds it keeps having nothing; nearer, it starts another.
    run(1);
    EXPECT_FALSE(entry.is_playing());
    object.set_position({0, 0.5f * range, 0});
    run(1);
    EXPECT_TRUE(entry.is_playing());
}

TEST_F(AmbientPlayTest, StoppingEveryInstanceRemovesTheEntryAndPlayingAgainMakesANewOne) {
    start_instances();
    openal::SoundObject& object = placed("drone", {0, 0.5f * range, 0});
    openal::AmbientInstance& entry = ambient_entry(object);
    run(1);
    kvl::SoundInstance* playing = entry.current();
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(world->ambient_entries().size(), 1u);

    object.stop(0, kvl::Sound::all_instances());
    EXPECT_TRUE(world->ambient_entries().empty());
    EXPECT_FALSE(world->is_registered(playing));
    EXPECT_FALSE(world->has_instances(&object));
    run(3);
    EXPECT_FALSE(world->has_instances(&object)) << "no entry starts it again";

    openal::AmbientInstance& again = ambient_entry(object);
    ASSERT_EQ(world->ambient_entries().size(), 1u);
    EXPECT_EQ(world->ambient_entries()[0].get(), &again);
    EXPECT_EQ(again.current(), nullptr) << "a new entry starts with nothing playing";
    run(1);
    EXPECT_TRUE(again.is_playing());
    EXPECT_TRUE(world->has_instances(&object));
}

} // namespace ambient_play_test
