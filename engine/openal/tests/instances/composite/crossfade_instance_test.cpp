// Crossfades on the loopback device: the blends and pitches of the control
// points, the levels of the two children in the render, and a crossfade that
// finds only one voice.
#include "composite_fixture.h"

#include "korvelx/utility/text/text_table.h"

#include <map>
#include <sstream>

namespace crossfade_instance_test {

using openal_test::CompositeFixture;

class CrossfadeTest : public CompositeFixture {
protected:
    // The children's "gain_abs" and "pitch_abs" by the name of their sound.
    std::map<std::string, std::pair<float, float>> children_of(openal::SoundObject& object,
                                                               const kvl::SoundInstance* crossfade) {
        std::map<std::string, std::pair<float, float>> found;
        world->visit_instances(&object, [&](kvl::SoundInstance& each) {
            if (&each == crossfade) return;
            const auto& child = dynamic_cast<openal::Instance&>(each);
            found[child.context().definition->name().c_str()] = {each.get_control(kvl::idstring("gain_abs")),
                                                                  each.get_control(kvl::idstring("pitch_abs"))};
        });
        return found;
    }
};

TEST_F(CrossfadeTest, ThePositionGivesTheInterpolatedBlendsAndPitchesOfTheChildren) {
    start_composite();
    openal::SoundObject& object = sound("fade");
    // Points at 0.2 (blends 1 and 0.2, pitches 1 and 2) and 0.6 (0.2 and 1, 2 and 1).
    struct Case {
        float position;
        float a_gain, b_gain, a_pitch, b_pitch;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.2f, 1.0f, 2.0f},  {0.2f, 1.0f, 0.2f, 1.0f, 2.0f}, {0.4f, 0.6f, 0.6f, 1.5f, 1.5f},
        {0.5f, 0.4f, 0.8f, 1.75f, 1.25f}, {0.6f, 0.2f, 1.0f, 2.0f, 1.0f}, {5.0f, 0.2f, 1.0f, 2.0f, 1.0f},
    };
    object.set_control(kvl::idstring("crossfade"), 0.5f, kvl::Sound::new_instances());
    openal::Instance* crossfade = play(object);
    ASSERT_NE(dynamic_cast<openal::CrossfadeInstance*>(crossfade), nullptr);
    // Made at the object's position.
    auto children = children_of(object, crossfade);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_NEAR(children["a"].first, 0.4f, 1e-5f);
    EXPECT_NEAR(children["b"].second, 1.25f, 1e-5f);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        crossfade->set_control(kvl::idstring("crossfade"), c.position);
        children = children_of(object, crossfade);
        EXPECT_NEAR(children["a"].first, c.a_gain, 1e-5f);
        EXPECT_NEAR(children["b"].first, c.b_gain, 1e-5f);
        EXPECT_NEAR(children["a"].second, c.a_pitch, 1e-5f);
        EXPECT_NEAR(children["b"].second, c.b_pitch, 1e-5f);
        // Any name reads the position.
        EXPECT_EQ(crossfade->get_control(kvl::idstring("anything")), c.position);
    }
    // Other controls leave the children alone.
    crossfade->set_control(kvl::idstring("gain_abs"), 0.0f);
    EXPECT_NEAR(children_of(object, crossfade)["a"].first, 0.2f, 1e-5f);
}

TEST_F(CrossfadeTest, TheChildrensLevelsFollowTheBlends) {
    start_composite();
    // "mix" has the default points: a from 1 to 0, b from 0 to 1.
    openal::Instance* crossfade = play_cue("mix");
    ASSERT_NE(crossfade, nullptr);
    for (const float position : {0.25f, 0.75f}) {
        SCOPED_TRACE(position);
        crossfade->set_control(kvl::idstring("crossfade"), position);
        const Levels heard = levels(run(12));
        double low = 0.0, high = 0.0;
        // The first frames may still carry the previous gains.
        for (size_t i = 4; i < heard.low.size(); ++i) {
            low += heard.low[i];
            high += heard.high[i];
        }
        // Powers go with the square of the amplitudes, blended 1 - x and x.
        EXPECT_NEAR(std::sqrt(low / high), (1.0 - position) / position, 0.05 * (1.0 - position) / position);
    }
}

// A crossfade of looping sounds plays on past the waves' two seconds: its
// children follow the blends, the first point's below its "at" and the last
// point's above, until the crossfade is stopped.
TEST_F(CrossfadeTest, ACrossfadeOfLoopsFollowsTheBlendsUntilItIsStopped) {
    start_composite();
    openal::SoundObject& object = sound("loops");
    openal::Instance* crossfade = play(object);
    ASSERT_NE(crossfade, nullptr);
    // Points at 0.2 (blends 1 and 0.2) and 0.6 (0.2 and 1): amplitude ratios of a to b.
    const struct {
        float position;
        double ratio;
    } cases[] = {{0.0f, 5.0}, {0.4f, 1.0}, {1.0f, 0.2}, {0.2f, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        crossfade->set_control(kvl::idstring("crossfade"), c.position);
        // A second a case: four seconds in all.
        const Levels heard = levels(run(60));
        ASSERT_TRUE(world->is_registered(crossfade));
        EXPECT_EQ(sounds_playing(object, crossfade), (std::vector<std::string>{"a_loop", "b_loop"}));
        double low = 0.0, high = 0.0;
        for (size_t i = 4; i < heard.low.size(); ++i) {
            low += heard.low[i];
            high += heard.high[i];
        }
        EXPECT_NEAR(std::sqrt(low / high), c.ratio, 0.1 * c.ratio);
    }
    crossfade->stop();
    EXPECT_FALSE(world->has_instances(&object));
}

TEST_F(CrossfadeTest, WithOneFreeVoiceNothingPlaysUntilItIsStopped) {
    start_composite(1);
    openal::Instance* crossfade = play_cue("mix");
    ASSERT_NE(crossfade, nullptr);
    const Levels heard = levels(run(30));
    EXPECT_EQ(onset(heard.low), -1);
    EXPECT_EQ(onset(heard.high), -1);
    EXPECT_TRUE(crossfade->is_playing());
    EXPECT_EQ(world->voices()[0]->owner, nullptr);
    crossfade->stop();
    EXPECT_FALSE(world->is_registered(crossfade));
}

TEST_F(CrossfadeTest, StoppingAChildEndsTheCrossfadeAndStoppingItEndsBoth) {
    start_composite();
    openal::SoundObject& object = sound("mix");
    openal::Instance* first = play(object);
    ASSERT_NE(first, nullptr);
    run(2);
    // Three instances of the object: the crossfade and its two children.
    std::vector<kvl::SoundInstance*> all;
    world->visit_instances(&object, [&all](kvl::SoundInstance& each) { all.push_back(&each); });
    ASSERT_EQ(all.size(), 3u);
    first->stop();
    EXPECT_FALSE(world->has_instances(&object));

    openal::Instance* second = play(object);
    ASSERT_NE(second, nullptr);
    kvl::SoundInstance* child = nullptr;
    world->visit_instances(&object, [&](kvl::SoundInstance& each) {
        if (&each != second) child = &each;
    });
    ASSERT_NE(child, nullptr);
    child->stop();
    run(1);
    EXPECT_FALSE(world->has_instances(&object));
}

TEST_F(CrossfadeTest, TheDescribeRowNamesTheKind) {
    start_composite();
    openal::Instance* crossfade = play_cue("mix");
    ASSERT_NE(crossfade, nullptr);
    std::ostringstream out;
    kvl::TextTable table(out);
    for (int i = 0; i < 6; ++i) table.add_column(-10);
    crossfade->describe(table);
    const std::string row = out.str();
    EXPECT_EQ(row.rfind("mix ", 0), 0u) << row;
    EXPECT_NE(row.find(" crossfade "), std::string::npos) << row;
}

} // namespace crossfade_instance_test
