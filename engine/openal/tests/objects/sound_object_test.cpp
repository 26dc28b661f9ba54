// Sound objects: their stored controls, targets, placement, velocity and
// extent, and what the world's make answers.
#include "../support/world_fixture.h"

#include "korvelx/utility/log.h"

#include <cmath>

namespace sound_object_test {

using openal_test::ProbeInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }
kvl::SoundInstance* all() { return kvl::Sound::all_instances(); }
kvl::SoundInstance* fresh() { return kvl::Sound::new_instances(); }

class SoundObjectTest : public WorldFixture {};

int err_lines(const kvl::LogCapture& log) {
    int count = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "ERR" && line.text.find_first_not_of('\n') != std::string::npos) ++count;
    return count;
}

TEST_F(SoundObjectTest, ControlsStoreAndReadTheirLevels) {
    start_world();
    struct Case {
        const char* control;
        float value;
        float gain, pitch;  // stored
        float reading;
    };
    const Case cases[] = {
        {"gain_db", -50.0f, 0.0f, 1.0f, -100.0f},
        {"gain_db", 200.0f, 1e7f, 1.0f, 140.0f},
        {"gain_db", 0.0f, 1.0f, 1.0f, 0.0f},
        {"gain_db", -6.0f, 0.501187f, 1.0f, -6.0f},
        {"gain_abs", 0.3f, 0.3f, 1.0f, 0.3f},
        {"pitch_tones", 12.0f, 1.0f, 2.0f, 12.0f},
        {"pitch_tones", -12.0f, 1.0f, 0.5f, -12.0f},
        {"pitch_abs", 1.5f, 1.0f, 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        openal::SoundObject& object = sound("near");
        object.set_control(id(c.control), c.value, all());
        EXPECT_NEAR(object.gain(), c.gain, c.gain * 1e-5f) << c.control << " " << c.value;
        EXPECT_NEAR(object.pitch(), c.pitch, 1e-5f) << c.control << " " << c.value;
        EXPECT_NEAR(object.get_control(id(c.control), all()), c.reading, 1e-3f) << c.control << " " << c.value;
    }
    openal::SoundObject& object = sound("near");
    object.set_control(id("crossfade"), 0.25f, all());
    object.set_control(id("t"), 0.75f, all());
    EXPECT_EQ(object.get_control(id("crossfade"), all()), 0.25f);
    EXPECT_EQ(object.get_control(id("t"), all()), 0.75f);
}

TEST_F(SoundObjectTest, AnUnknownControlIsLoggedStoresNothingAndReadsZero) {
    start_world();
    openal::SoundObject& object = sound("near");
    auto* instance = new ProbeInstance();
    world->register_instance(&object, instance, id("sfx"));
    kvl::LogCapture log;
    object.set_control(id("wobble"), 3.0f, all());
    EXPECT_EQ(object.get_control(id("wobble"), all()), 0.0f);
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Unknown parameter wobble"));
    // The instances still hear it: they may know the name.
    EXPECT_EQ(instance->last_control, id("wobble"));
    EXPECT_EQ(object.gain(), 1.0f);
}

TEST_F(SoundObjectTest, TargetsReachAllInstancesNewOnesOrOne) {
    start_world();
    openal::SoundObject& object = sound("near");
    auto* first = new ProbeInstance();
    auto* second = new ProbeInstance();
    world->register_instance(&object, first, id("sfx"));
    world->register_instance(&object, second, id("sfx"));

    object.set_control(id("gain_abs"), 0.5f, fresh());
    EXPECT_EQ(object.gain(), 0.5f);
    EXPECT_EQ(first->controls + second->controls, 0);

    object.set_control(id("pitch_abs"), 2.0f, all());
    EXPECT_EQ(first->controls, 1);
    EXPECT_EQ(second->controls, 1);

    object.set_control(id("t"), 0.9f, second);
    EXPECT_EQ(object.t(), 0.0f);
    EXPECT_EQ(first->controls, 1);
    EXPECT_EQ(second->last_value, 0.9f);

    object.set_control(id("t"), 0.9f, nullptr);
    EXPECT_EQ(second->controls, 2);

    object.pause(all());
    EXPECT_TRUE(first->paused && second->paused);
    object.unpause(first);
    EXPECT_FALSE(first->paused);
    EXPECT_TRUE(second->paused);
    EXPECT_TRUE(object.is_playing(all()));
    EXPECT_FALSE(object.is_playing(nullptr));
}

TEST_F(SoundObjectTest, StoppingAllDestroysTheInstancesAtOnce) {
    start_world();
    openal::SoundObject& object = sound("near");
    openal::SoundObject& other = sound("far");
    int destroyed = 0;
    world->register_instance(&object, new ProbeInstance(&destroyed), id("sfx"));
    world->register_instance(&object, new ProbeInstance(&destroyed), id("sfx"));
    auto* kept = new ProbeInstance(&destroyed);
    world->register_instance(&other, kept, id(""));
    object.stop(0, all());
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(object.is_playing(all()));
    EXPECT_EQ(world->sound_of_instance(kept), &other);
    EXPECT_THROW(world->register_instance(&other, kept, id("")), kvl::ErrorWithCStack);
    world->stop_all();
    EXPECT_EQ(destroyed, 3);
}

TEST_F(SoundObjectTest, CategoriesPauseTheirOwnInstances) {
    start_world();
    openal::SoundObject& object = sound("near");
    auto* effect = new ProbeInstance();
    auto* music = new ProbeInstance();
    world->register_instance(&object, effect, id("sfx"));
    world->register_instance(&object, music, id("music"));
    world->pause_category(id("music"));
    EXPECT_TRUE(music->paused);
    EXPECT_FALSE(effect->paused);
    world->unpause_category(id("music"));
    EXPECT_FALSE(music->paused);
}

TEST_F(SoundObjectTest, PlacementFollowsTheLastOfTransformAndOutput) {
    start_world();
    openal::SoundObject& object = sound("near");
    EXPECT_FALSE(object.is_positioned());
    object.set_position({100, 200, 300});
    EXPECT_TRUE(object.is_positioned());
    EXPECT_EQ(object.transform().translation(), (kvl::Vector3{100, 200, 300}));
    // The rotation part stays the identity until a rotation is set.
    EXPECT_EQ(object.transform().row(0), (kvl::Vector3{1, 0, 0}));
    object.set_output(nullptr);
    EXPECT_FALSE(object.is_positioned());

    auto followed = std::make_unique<kvl::Object3D>();
    followed->set_position({5, 6, 7});
    followed->update_world_transform();
    object.set_output(followed.get());
    EXPECT_TRUE(object.is_positioned());
    EXPECT_EQ(object.transform().translation(), (kvl::Vector3{5, 6, 7}));
    followed.reset();
    EXPECT_FALSE(object.is_positioned());
}

TEST_F(SoundObjectTest, VelocityMovesAnOwnTransformOncePerWorldFrame) {
    start_world();
    openal::SoundObject& object = sound("near");
    object.set_position({0, 0, 0});
    object.set_velocity({60, 0, 0});
    step(0.5f);
    object.integrate_velocity();
    object.integrate_velocity();
    const float delta = kvl::TimerManager::instance()->game().delta();
    ASSERT_GT(delta, 0.0f);
    EXPECT_NEAR(object.transform().translation().x, 60.0f * delta, 1e-4f);
    step(0.5f);
    object.integrate_velocity();
    EXPECT_NEAR(object.transform().translation().x, 120.0f * delta, 1e-4f);

    // A followed object is never moved by the velocity.
    kvl::Object3D& followed = object_at({1, 2, 3});
    object.set_output(&followed);
    step(0.5f);
    object.integrate_velocity();
    EXPECT_EQ(object.transform().translation(), (kvl::Vector3{1, 2, 3}));
}

TEST_F(SoundObjectTest, TheExtentBoxGivesTheNearestPointAndTheListenerDistance) {
    start_world();
    openal::SoundObject& object = sound("near");
    object.set_position({0, 0, 0});
    EXPECT_FALSE(object.has_extent());
    object.set_extent({100, 50, 10});
    EXPECT_TRUE(object.has_extent());
    const std::pair<kvl::Vector3, kvl::Vector3> cases[] = {
        {{300, 0, 0}, {100, 0, 0}},
        {{20, 20, 5}, {20, 20, 5}},
        {{-500, 400, -20}, {-100, 50, -10}},
    };
    for (const auto& [point, nearest] : cases) {
        const kvl::Vector3 found = object.nearest_point(point);
        EXPECT_NEAR((found - nearest).length(), 0.0f, 1e-4f) << point.x << " " << point.y << " " << point.z;
    }
    kvl::Object3D& ear = object_at({400, 0, 0});
    EXPECT_EQ(world->distance(object), std::numeric_limits<float>::max());
    world->add_listener(&ear, nullptr, nullptr);
    EXPECT_NEAR(world->distance(object), 300.0f, 1e-3f);
    object.set_output(nullptr);
    EXPECT_EQ(world->distance(object), 0.0f);
}

TEST_F(SoundObjectTest, OnlyInRangeLoopingOrFlatSoundsWouldStart) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    // Zero distances of 10 m and 50 m: 1000 and 5000 units.
    struct Case {
        const char* cue;
        bool positioned;
        float x;
        bool starts;
    };
    const Case cases[] = {
        {"near", true, 999.0f, true},  {"near", true, 1001.0f, false}, {"far", true, 4000.0f, true},
        {"near", false, 0.0f, false},  {"flat", false, 0.0f, true},     {"hum", false, 0.0f, true},
        {"hum", true, 90000.0f, true},
    };
    for (const Case& c : cases) {
        openal::SoundObject& object = sound(c.cue);
        if (c.positioned) object.set_position({c.x, 0, 0});
        EXPECT_EQ(world->in_range(object, *object.definition()), c.starts) << c.cue << " " << c.x;
    }
    world->clear_listeners();
    openal::SoundObject& object = sound("near");
    object.set_position({1, 0, 0});
    EXPECT_FALSE(world->in_range(object, *object.definition()));
}

TEST_F(SoundObjectTest, MakeFindsCuesAndSaysWhatIsMissing) {
    start_world();
    kvl::LogCapture log;
    struct Case {
        const char* bank;
        const char* cue;
        bool made;
        const char* line;
    };
    const Case cases[] = {
        {"fx", "near", true, nullptr},
        {"fx", "nothing", false, nullptr},
        {"lost", "near", false, "[OpenAL] Cannot find sound bank lost"},
        {"fx", "", false, "Cannot make sound with empty cue."},
    };
    for (const Case& c : cases) {
        log.clear();
        std::unique_ptr<kvl::Sound> made(world->make_bank(id(c.bank), id(c.cue)));
        kvl::log_err.flush();
        EXPECT_EQ(made != nullptr, c.made) << c.bank << " " << c.cue;
        if (c.line)
            EXPECT_TRUE(log.contains("ERR", c.line)) << c.line;
        else
            EXPECT_EQ(err_lines(log), 0) << c.bank << " " << c.cue;
        if (made) {
            EXPECT_EQ(made->bank(), id(c.bank));
        }
    }
    std::unique_ptr<kvl::Sound> by_cue(world->make(id("far")));
    ASSERT_NE(by_cue, nullptr);
    EXPECT_EQ(by_cue->bank(), id(""));
    EXPECT_EQ(world->make(id("nothing")), nullptr);
}

TEST_F(SoundObjectTest, ASwitchToNoSoundIsLogged) {
    start_world();
    openal::SoundObject& object = sound("near");
    kvl::LogCapture log;
    object.switch_sound(nullptr, all());
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[Sound] Cannot switch to void sound."));
}

TEST_F(SoundObjectTest, TheEchoObjectIsMadeOnceAndFollowsTheCue) {
    start_world();
    openal::SoundObject& object = sound("near");
    openal::SoundObject* echo = object.echo_object(id("cave"));
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->cue(), id("cave"));
    EXPECT_NE(echo->definition(), nullptr);
    EXPECT_EQ(object.echo_object(id("far")), echo);
    EXPECT_EQ(echo->cue(), id("far"));
}

TEST_F(SoundObjectTest, APlayCrossfadesFromItsTargetPlayingAtTheSamePlace) {
    start_world();
    openal::SoundDefinition* near = sound("fx", "near");
    auto playing_near = [&](const kvl::Vector3& at) {
        openal::SoundObject& object = sound("near");
        object.set_position(at);
        auto* instance = new ProbeInstance;
        world->register_instance(&object, instance, id("sfx"), near, near);
        return instance;
    };
    ProbeInstance* here = playing_near({100, 0, 0});
    ProbeInstance* elsewhere = playing_near({200, 0, 0});
    openal::SoundObject& swell = sound("swell");
    swell.set_position({100, 0, 0});
    // Nothing starts yet, so the partner found is let go at once.
    EXPECT_EQ(swell.play(nullptr, 1, 0), nullptr);
    EXPECT_EQ(here->stops, 1);
    EXPECT_EQ(elsewhere->stops, 0);
    swell.set_position({300, 0, 0});
    swell.play(nullptr, 1, 0);
    EXPECT_EQ(here->stops + elsewhere->stops, 1);
}

} // namespace sound_object_test
