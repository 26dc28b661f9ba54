// Categories and their readings, the category ramps and the control ramps
// of sound objects, advanced by the world's ramp clock.
#include "../support/world_fixture.h"

#include "openal/device/conversions.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace category_ramp_test {

using openal_test::ProbeInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

TEST(CategoryParameters, StoreAndReadTheirLevels) {
    struct Case {
        const char* parameter;
        float value;
        float gain, pitch, lf, hf;  // stored
        float reading;
    };
    // Levels worked by hand: 10^(-6/20) = 0.501187, 2^(7/12) = 1.498307.
    const Case cases[] = {
        {"gain_db", -6.0f, 0.501187f, 1, 1, 1, -6.0f},
        {"gain_db", -50.0f, 0.0f, 1, 1, 1, -100.0f},
        {"gain_db", 0.0f, 1.0f, 1, 1, 1, 0.0f},
        {"gain_db", 200.0f, 1e7f, 1, 1, 1, 140.0f},
        {"gain_abs", 0.25f, 0.25f, 1, 1, 1, 0.25f},
        {"gain", 3.0f, 3.0f, 1, 1, 1, 3.0f},
        {"pitch_tones", 7.0f, 1, 1.498307f, 1, 1, 7.0f},
        {"pitch_tones", 12.0f, 1, 2.0f, 1, 1, 12.0f},
        {"pitch_abs", 0.5f, 1, 0.5f, 1, 1, 0.5f},
        {"lf_filter_db", 6.0f, 1, 1, 0.501187f, 1, 6.0f},
        {"hf_filter_db", 60.0f, 1, 1, 1, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        openal::Category category{id("c")};
        category.set_parameter(id(c.parameter), c.value);
        EXPECT_NEAR(category._gain, c.gain, c.gain * 1e-5f) << c.parameter << " " << c.value;
        EXPECT_NEAR(category._pitch, c.pitch, 1e-5f) << c.parameter;
        EXPECT_NEAR(category.lf_filter, c.lf, 1e-5f) << c.parameter;
        EXPECT_NEAR(category.hf_filter, c.hf, 1e-5f) << c.parameter;
        EXPECT_NEAR(category.get_parameter(id(c.parameter)), c.reading, 1e-3f) << c.parameter << " " << c.value;
    }
}

TEST(CategoryParameters, UnknownNamesAreLoggedAndReadMinusOne) {
    kvl::LogCapture log;
    openal::Category category{id("c")};
    category.set_parameter(id("volume"), 3.0f);
    EXPECT_EQ(category.get_parameter(id("volume")), -1.0f);
    EXPECT_EQ(category._gain, 1.0f);
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Unknown category parameter volume"));
}

class RampTest : public WorldFixture {
protected:
    float gain_db(const char* category) { return world->get_volume(id(category)); }
};

TEST_F(RampTest, WorldCategoriesAreItsOwnAndMadeOnFirstUse) {
    start_world();
    EXPECT_TRUE(world->categories().empty());
    world->set_volume(id("music"), -6.0f);
    EXPECT_NEAR(gain_db("music"), -6.0f, 1e-4f);
    // The empty name is a category like any other.
    EXPECT_EQ(gain_db(""), 0.0f);
    EXPECT_EQ(world->categories().size(), 2u);
    EXPECT_TRUE(device->categories().empty());
    openal::World second(device.get(), nullptr);
    EXPECT_EQ(second.get_volume(id("music")), 0.0f);
}

TEST_F(RampTest, ACategoryRampMovesLinearlyAndEndsOnItsExactEndValue) {
    start_world();
    world->set_control_ramp(id("music"), id("gain_abs"), 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(world->ramps().size(), 1u);
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float value : expected) {
        step(0.25f);
        EXPECT_NEAR(world->get_control(id("music"), id("gain_abs")), value, 1e-5f);
    }
    // t is exactly 1 in the fourth frame: the ramp stays one frame more.
    world->set_control(id("music"), id("gain_abs"), 0.3f);
    step(0.25f);
    EXPECT_EQ(world->get_control(id("music"), id("gain_abs")), 1.0f);
    EXPECT_TRUE(world->ramps().empty());
    step(0.25f);
    world->set_control(id("music"), id("gain_abs"), 0.3f);
    step(0.25f);
    EXPECT_EQ(world->get_control(id("music"), id("gain_abs")), 0.3f);
}

TEST_F(RampTest, AFinishedRampAppliesTheExactEndValueThenGoes) {
    start_world();
    world->set_control_ramp(id("music"), id("gain_db"), 0.0f, -7.3f, 0.1f);
    step(0.25f);
    EXPECT_NEAR(gain_db("music"), -7.3f, 1e-4f);
    EXPECT_EQ(world->get_control(id("music"), id("gain_abs")), openal::decibels_to_gain(-7.3f));
    EXPECT_TRUE(world->ramps().empty());
}

TEST_F(RampTest, ARampOfTimeZeroSetsAtOnceAndLeavesTheRunningRamp) {
    start_world();
    world->set_control_ramp(id("music"), id("gain_abs"), 0.0f, 1.0f, 1.0f);
    world->set_control_ramp(id("music"), id("gain_abs"), 0.0f, 0.4f, 0.0f);
    EXPECT_EQ(world->get_control(id("music"), id("gain_abs")), 0.4f);
    ASSERT_EQ(world->ramps().size(), 1u);
    EXPECT_EQ(world->ramps().front().end_value, 1.0f);
}

TEST_F(RampTest, ASecondRampReplacesTheFirstWithoutItsEndValue) {
    start_world();
    world->set_control_ramp(id("music"), id("gain_abs"), 0.0f, 1.0f, 1.0f);
    world->set_control_ramp(id("sfx"), id("gain_abs"), 0.0f, 1.0f, 1.0f);
    step(0.5f);
    world->set_control_ramp(id("music"), id("gain_abs"), 0.2f, 0.0f, 2.0f);
    EXPECT_EQ(world->ramps().size(), 2u);
    // The first ramp's 1.0 never lands: half a second into the new one is 0.15.
    step(0.5f);
    EXPECT_NEAR(world->get_control(id("music"), id("gain_abs")), 0.15f, 1e-5f);
    // The clocks run on from earlier tests of the process, so the second's end
    // may fall a rounding short of the ramp's.
    EXPECT_NEAR(world->get_control(id("sfx"), id("gain_abs")), 1.0f, 1e-5f);
}

TEST_F(RampTest, ControlRampsSteerTheObjectOrItsOneInstance) {
    start_world();
    openal::SoundObject& object = sound("near");
    auto* instance = new ProbeInstance();
    world->register_instance(&object, instance, id("sfx"));
    object.set_control_ramp(id("gain_abs"), 0.0f, 1.0f, 1.0f, kvl::Sound::all_instances());
    object.set_control_ramp(id("t"), 0.0f, 2.0f, 1.0f, instance);
    step(0.5f);
    // The all-instances ramp moves the object's value and the instance's.
    EXPECT_NEAR(object.get_control(id("gain_abs"), kvl::Sound::all_instances()), 0.5f, 1e-5f);
    EXPECT_EQ(object.get_control(id("t"), kvl::Sound::all_instances()), 0.0f);
    EXPECT_EQ(instance->last_control, id("t"));
    EXPECT_NEAR(instance->last_value, 1.0f, 1e-5f);
    EXPECT_THROW(world->ramp_control(&object, id("t"), 0.0f, 1.0f, 0.0f, nullptr), kvl::ErrorWithCStack);
    // The object's duration 0 is a set, not a ramp.
    object.set_control_ramp(id("crossfade"), 0.0f, 0.7f, 0.0f, kvl::Sound::all_instances());
    EXPECT_EQ(object.crossfade(), 0.7f);
    EXPECT_EQ(world->ramps().size(), 2u);
}

TEST_F(RampTest, AnInternalCrossfadeEndingAtZeroStopsItsOwner) {
    start_world();
    openal::SoundObject& object = sound("near");
    auto* fading = new ProbeInstance();
    auto* staying = new ProbeInstance();
    world->register_instance(&object, fading, id("sfx"));
    world->register_instance(&object, staying, id("sfx"));
    world->ramp_control(&object, id("internal_crossfade"), 1.0f, 0.0f, 0.5f, fading);
    world->ramp_control(&object, id("internal_crossfade"), 0.0f, 0.5f, 0.5f, staying);
    step(1.0f);
    EXPECT_EQ(fading->stops, 1);
    EXPECT_EQ(staying->stops, 0);
    EXPECT_EQ(fading->last_value, 0.0f);
    EXPECT_EQ(staying->last_value, 0.5f);
    EXPECT_TRUE(world->ramps().empty());
}

TEST_F(RampTest, DestroyingAnObjectDropsItsRamps) {
    start_world();
    auto* object = static_cast<openal::SoundObject*>(world->make(id("near")));
    object->set_control_ramp(id("gain_abs"), 0.0f, 1.0f, 1.0f, kvl::Sound::all_instances());
    world->set_control_ramp(id("music"), id("gain_abs"), 0.0f, 1.0f, 1.0f);
    delete object;
    ASSERT_EQ(world->ramps().size(), 1u);
    EXPECT_EQ(world->ramps().front().target, nullptr);
    step();
}

} // namespace category_ramp_test
