// Parametric sounds on the loopback device: the curves at "t", children
// started and stopped by their blends, and the instance's own controls.
#include "composite_fixture.h"

#include "korvelx/utility/text/text_table.h"

#include <sstream>

namespace parametric_instance_test {

using openal_test::CompositeFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

class ParametricTest : public CompositeFixture {};

TEST(ParametricCurve, KeysAreHeldOutsideAndBlendedBetween) {
    openal::ParametricCurve curve;
    curve.add_key({0.0f, 1.0f, 0.0f});
    curve.add_key({1.0f, 0.0f, 12.0f});
    struct Case {
        float t, blend, pitch;
    };
    const Case cases[] = {{-1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.4142135f},
                          {0.75f, 0.25f, 1.6817928f}, {1.0f, 0.0f, 2.0f}, {3.0f, 0.0f, 2.0f}};
    for (const Case& c : cases) {
        float blend = -1.0f, pitch = -1.0f;
        openal::ParametricInstance::evaluate(curve, c.t, blend, pitch);
        EXPECT_NEAR(blend, c.blend, 1e-6f) << c.t;
        EXPECT_NEAR(pitch, c.pitch, 1e-5f) << c.t;
    }
    float blend = -1.0f, pitch = -1.0f;
    openal::ParametricInstance::evaluate(openal::ParametricCurve{}, 0.5f, blend, pitch);
    EXPECT_EQ(blend, 0.0f);
    EXPECT_EQ(pitch, 1.0f);
}

TEST_F(ParametricTest, ABlendReachingZeroStopsItsChildAndAPositiveOneStartsANewOne) {
    start_composite();
    openal::SoundObject& object = sound("engine");
    openal::Instance* engine = play(object);
    ASSERT_NE(dynamic_cast<openal::ParametricInstance*>(engine), nullptr);
    // At t 0 only "a" has a blend.
    run(2);
    EXPECT_EQ(sounds_playing(object, engine), std::vector<std::string>{"a"});
    kvl::WeakPointer<kvl::SoundInstance> first_a;
    world->visit_instances(&object, [&](kvl::SoundInstance& each) {
        if (&each != engine) first_a.set(&each);
    });

    engine->set_control(id("t"), 0.5f);
    run(1);
    EXPECT_EQ(sounds_playing(object, engine), (std::vector<std::string>{"a", "b"}));
    // The same "a" plays on, at the curve's gain and pitch.
    ASSERT_NE(first_a.get(), nullptr);
    EXPECT_NEAR(first_a.get()->get_control(id("gain_abs")), 0.5f, 1e-6f);
    EXPECT_NEAR(first_a.get()->get_control(id("pitch_abs")), 1.4142135f, 1e-5f);

    engine->set_control(id("t"), 1.0f);
    run(1);
    EXPECT_EQ(sounds_playing(object, engine), std::vector<std::string>{"b"});
    EXPECT_EQ(first_a.get(), nullptr);

    engine->set_control(id("t"), 0.0f);
    run(1);
    EXPECT_EQ(sounds_playing(object, engine), std::vector<std::string>{"a"});
    // The object's own controls are untouched by the children's starts.
    EXPECT_EQ(object.gain(), 1.0f);
    EXPECT_EQ(object.pitch(), 1.0f);
    // The render holds the new "a" and no "b".
    const Levels heard = levels(run(10));
    EXPECT_EQ(onset(heard.low, 3), 3);
    EXPECT_EQ(onset(heard.high, 3), -1);
}

TEST_F(ParametricTest, ItsControlsReadBackAndMultiplyTheSlots) {
    start_composite();
    openal::SoundObject& object = sound("engine");
    object.set_control(id("t"), 0.5f, kvl::Sound::new_instances());
    openal::Instance* engine = play(object);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->get_control(id("t")), 0.5f);
    engine->set_control(id("gain_db"), -6.0f);
    EXPECT_NEAR(engine->get_control(id("gain_abs")), 0.5011872f, 1e-6f);
    engine->set_control(id("pitch_tones"), 12.0f);
    EXPECT_NEAR(engine->get_control(id("pitch_abs")), 2.0f, 1e-6f);
    EXPECT_NEAR(engine->get_control(id("pitch_tones")), 12.0f, 1e-4f);
    EXPECT_EQ(engine->get_control(id("unknown")), 0.0f);
    run(1);
    world->visit_instances(&object, [&](kvl::SoundInstance& each) {
        if (&each == engine) return;
        // Blend 0.5 at t 0.5, times the instance's gain; its pitch times the curve's.
        EXPECT_NEAR(each.get_control(id("gain_abs")), 0.5f * 0.5011872f, 1e-6f);
    });
    std::ostringstream out;
    kvl::TextTable table(out);
    for (int i = 0; i < 6; ++i) table.add_column(-12);
    engine->describe(table);
    EXPECT_NE(out.str().find(" parameteric "), std::string::npos) << out.str();
}

} // namespace parametric_instance_test
