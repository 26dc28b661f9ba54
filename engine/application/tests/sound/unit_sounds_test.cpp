// A unit's sounds on the application's sound world over the loopback
// device: a play is heard from its object and names the unit as the
// occluder its rays ignore, a parameter reaches the playing instance, and a
// sound that cannot play is logged.
#include "../../../openal/tests/instances/instance_fixture.h"

#include "sound/unit_sounds.h"
#include "world/unit.h"

#include "korvelx/utility/log.h"

namespace unit_sounds_test {

using openal_test::channel_rms;
using openal_test::InstanceFixture;

class UnitSoundsTest : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        hooks.ray = [this](openal::OcclusionRayResult& out, void*, const kvl::Vector3&, const kvl::Vector3&,
                           void* ignored) {
            ignored_units.push_back(ignored);
            out.hit = 0;
        };
        start_instances(32, openal_test::plain_sound_config, &hooks);
        world->register_as_instance();
    }
    // The unit's sound objects go before their world.
    void TearDown() override {
        owner.reset();
        InstanceFixture::TearDown();
    }
    // The mix of the frames after the first few, once a change has arrived.
    double settled_rms(int frames) { return channel_rms(run(frames), 0, 5 * frame_samples); }

    openal::OcclusionHooks hooks;
    std::vector<void*> ignored_units;
    std::unique_ptr<Unit> owner = std::make_unique<Unit>(kvl::idstring("hummer"), 2);
    Unit& unit = *owner;
};

TEST_F(UnitSoundsTest, ASoundPlaysFromItsObjectAndItsRaysIgnoreTheUnit) {
    UnitSounds sounds(&unit);
    kvl::Object3D& source = object_at({0, 2000, 0});
    ASSERT_TRUE(sounds.play(kvl::idstring("tone"), &source));
    EXPECT_GT(settled_rms(30), 0.05);
    ASSERT_FALSE(ignored_units.empty()) << "no occlusion ray";
    for (void* ignored : ignored_units)
        EXPECT_EQ(ignored, static_cast<kvl::ScriptReferenceBase*>(&unit));
    // The parameter reaches the instance that plays.
    sounds.set_parameter(kvl::idstring("tone"), kvl::idstring("gain_abs"), 0.0f);
    EXPECT_LT(settled_rms(20), 1e-4);
    EXPECT_FALSE(sounds.play(kvl::idstring("nothing"), &source));
}

TEST_F(UnitSoundsTest, TheUnitPlaysWhatTheBanksHaveAndLogsWhatItCannotPlay) {
    kvl::LogCapture log;
    unit.play_sound(kvl::idstring("nothing"));
    unit.play_sound_from(kvl::idstring("tone"), kvl::idstring("head"));
    EXPECT_TRUE(log.contains("WRN", "[Unit] No sound nothing to play on"));
    EXPECT_TRUE(log.contains("WRN", "[Unit] No object head to play tone from on"));
    EXPECT_LT(settled_rms(10), 1e-4) << "nothing plays";
    log.clear();
    // Without a scene model the default source is none: the tone is heard unplaced.
    unit.play_sound(kvl::idstring("tone"));
    EXPECT_GT(settled_rms(20), 0.05);
    unit.set_sound_parameter(kvl::idstring("tone"), kvl::idstring("gain_abs"), 0.0f);
    EXPECT_LT(settled_rms(20), 1e-4);
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
}

} // namespace unit_sounds_test
