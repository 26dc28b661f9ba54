// Camera shakes: the definitions file, the mixer's envelopes, parameters,
// ramps and timer, and the sum it hands the director.
#include "camera/camera_bob.h"
#include "cameras_text.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const char* const SHAKE_FILE = R"(<shakes>
  <shake name="flat" cx="10" spin="t" tilt="2" move_amplitude="3" rotation_amplitude="0.5"/>
  <shake name="flat" cx="99"/>
  <shake name="instant" cx="10" attack="0" sustain="0" decay="0"/>
  <shake name="envelope" cx="10" attack="1" sustain="2" decay="4"/>
  <shake name="held" cz="1" attack="1" sustain="-1" decay="2"/>
  <shake name="waves" cy="t" frequency="2" amplitude="5"/>
  <shake name="broken" cx="t * 100000000000000000000 * 100000000000000000000"/>
  text
  <other name="skipped" cx="1"/>
</shakes>)";

class CameraShakes : public ::testing::Test {
protected:
    void SetUp() override {
        CameraShakeManager::instance().parse(*kvl_test::xml_from_text(SHAKE_FILE));
        timer->advance(100.0f);
        mixer.set_timer(timer.get());
    }
    // The mix after the timer moved on by step.
    ShakeOffset after(float step) {
        timer->advance(step);
        return mixer.mix();
    }
    const CameraShakeInstance* shake(int32_t id) const {
        for (const CameraShakeInstance& s : mixer.playing())
            if (s.id == id)
                return &s;
        return nullptr;
    }

    std::unique_ptr<kvl::Timer> timer = std::make_unique<kvl::Timer>();
    CameraShakeMixer mixer;
};

TEST_F(CameraShakes, DefinitionsAndTheirWaveforms) {
    kvl::LogCapture capture;
    EXPECT_EQ(mixer.play("skipped"), -1);
    EXPECT_TRUE(capture.contains("ERR", "[CameraShakeManager:lookup] No shake named skipped"));
    // Ids start at 1; the first of two equal names wins.
    EXPECT_EQ(mixer.play("flat"), 1);
    const ShakeOffset first = after(0.5f);
    // Time 0.5: cx 10·3, spin t·0.5, tilt 2·0.5; no attack.
    const ShakeOffset expected{30.0f, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(first[i], expected[i], 1e-5f) << i;
    mixer.stop_all();
    // "amplitude" sets both amplitudes; t runs at frequency × play frequency.
    EXPECT_EQ(mixer.play("waves", 1.0f, 3.0f, 0.5f), 2);
    EXPECT_NEAR(after(0.5f)[1], 5.0f * 2.0f * (0.5f + 0.5f) * 3.0f, 1e-4f);
}

TEST_F(CameraShakes, Envelopes) {
    struct Case {
        const char* name;
        float step;
        float cx_or_cz;
        bool playing;
    };
    // Each row one mix after step seconds more.
    const Case envelope[] = {{"envelope", 0.5f, 5.0f, true},  {"envelope", 0.5f, 10.0f, true},
                             {"envelope", 2.0f, 10.0f, true}, {"envelope", 1.0f, 7.5f, true},
                             {"envelope", 3.5f, 0.0f, false}};
    const int32_t id = mixer.play("envelope");
    for (const Case& c : envelope) {
        EXPECT_NEAR(after(c.step)[0], c.cx_or_cz, 1e-4f) << c.step;
        EXPECT_EQ(shake(id) != nullptr, c.playing);
    }

    // Zero phases pass in the first mix, before the sum.
    mixer.play("instant");
    EXPECT_EQ(after(0.0f)[0], 0.0f);
    EXPECT_TRUE(mixer.playing().empty());

    // A negative sustain lasts until stopped.
    const int32_t held = mixer.play("held");
    EXPECT_NEAR(after(3600.0f)[2], 1.0f, 1e-5f);
    EXPECT_EQ(shake(held)->state, CameraShakeInstance::SUSTAIN);
    mixer.stop(held);
    EXPECT_NEAR(after(1.0f)[2], 0.5f, 1e-5f);

    // Stopped during the attack: decays from 1.
    const int32_t early = mixer.play("envelope");
    EXPECT_NEAR(after(0.25f)[0], 2.5f, 1e-4f);
    mixer.stop(early);
    EXPECT_NEAR(after(0.0f)[0], 10.0f, 1e-4f);
    EXPECT_NEAR(after(1.0f)[0], 7.5f, 1e-4f);
    mixer.stop_immediately(early);
    EXPECT_EQ(after(0.0f)[0], 0.0f);
    EXPECT_EQ(shake(early), nullptr);
}

TEST_F(CameraShakes, ParametersSoftAndRamped) {
    const int32_t id = mixer.play("flat", 2.0f);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 2.0f);
    EXPECT_EQ(mixer.get_parameter(id, "sustain"), -1.0f);
    mixer.set_parameter_soft(id, "amplitude", 10.0f, 0.0f);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 2.0f);
    mixer.set_parameter_soft(id, "amplitude", 10.0f, 1.0f);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 10.0f);
    mixer.set_parameter_soft(id, "amplitude", 20.0f, 0.25f);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 12.5f);

    mixer.set_parameter_ramp(id, "amplitude", 0.0f, 4.0f, 2.0f);
    after(0.5f);
    EXPECT_NEAR(mixer.get_parameter(id, "amplitude"), 1.0f, 1e-5f);
    // Re-targeted in place, from now.
    mixer.set_parameter_ramp(id, "amplitude", 2.0f, 6.0f, 1.0f);
    EXPECT_EQ(mixer.ramps().size(), 1u);
    after(0.25f);
    EXPECT_NEAR(mixer.get_parameter(id, "amplitude"), 3.0f, 1e-5f);
    // A passed ramp sets its final value and goes in the same mix.
    after(5.0f);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 6.0f);
    EXPECT_TRUE(mixer.ramps().empty());

    // set_parameter ends the ramp of its parameter only.
    mixer.set_parameter_ramp(id, "amplitude", 0.0f, 4.0f, 2.0f);
    mixer.set_parameter_ramp(id, "offset", 0.0f, 4.0f, 2.0f);
    mixer.set_parameter(id, "amplitude", 7.0f);
    ASSERT_EQ(mixer.ramps().size(), 1u);
    EXPECT_EQ(mixer.ramps()[0].parameter, CameraShakeInstance::P_OFFSET);
    after(1.0f);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 7.0f);

    // A ramp of no length sets the final value at once and keeps no ramp.
    for (const float duration : {0.0f, -1.0f}) {
        mixer.set_parameter_ramp(id, "amplitude", 1.0f, 3.0f + duration, duration);
        EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 3.0f + duration);
        EXPECT_EQ(mixer.ramps().size(), 1u);
        EXPECT_NO_THROW(after(0.0f));
    }
}

TEST_F(CameraShakes, UnknownIdsAndNamesAreReported) {
    kvl::LogCapture capture;
    const int32_t id = mixer.play("flat");
    EXPECT_FALSE(mixer.is_playing(id + 5));
    EXPECT_TRUE(capture.contains("WRN", "[CameraShakeMixer] No shake with id 6"));
    mixer.set_parameter(id, "pitch", 3.0f);
    EXPECT_TRUE(capture.contains("ERR", "[CameraShakeMixer] Unknown parameter pitch"));
    EXPECT_EQ(mixer.get_parameter(id, "pitch"), 0.0f);
    EXPECT_EQ(mixer.get_parameter(id + 5, "amplitude"), 0.0f);
    mixer.set_parameter_ramp(id, "Amplitude", 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(mixer.ramps().empty());
}

TEST_F(CameraShakes, ANonFiniteSumFailsItsCheck) {
    mixer.play("broken");
    try {
        after(0.5f);
        ADD_FAILURE() << "no failure";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("nice(result)"), std::string::npos) << error.what();
    }
}

TEST_F(CameraShakes, ChangingTheTimerKeepsEveryShakeWhereItWas) {
    const int32_t id = mixer.play("envelope");
    mixer.play("waves");
    mixer.set_parameter_ramp(id, "amplitude", 0.0f, 2.0f, 4.0f);
    const ShakeOffset before = after(0.5f);

    auto later = std::make_unique<kvl::Timer>();
    later->advance(7200.0f + 100.5f);
    mixer.set_timer(later.get());
    const ShakeOffset moved = mixer.mix();
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(moved[i], before[i], 1e-2f) << i;

    // Nil keeps the timer; a timer that dies leaves the main timer.
    mixer.set_timer(nullptr);
    EXPECT_EQ(mixer.timer(), later.get());
    later.reset();
    EXPECT_NE(mixer.timer(), nullptr);
    EXPECT_NO_THROW(mixer.mix());
}

} // namespace
