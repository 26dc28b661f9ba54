// Effects heard through the sound world on OpenAL's loopback device: an
// atom's cue starts when the atom does, and a "play_sound" listener plays
// its cue at the events of its atom, once and then dragged along, or anew
// at every event.
#include "effect_fixture.h"
#include "../../../openal/tests/instances/instance_fixture.h"

namespace effect_sounds_test {

using namespace effects_tng;
using namespace effects_tng::effect_test;
using openal_test::channel_rms;

// A quarter-second blip that neither fades with distance nor reverberates
// (the fixture's banks add "placed", a two-second tone heard from where it
// plays).
const char* const effect_bank = R"(<soundbank default_wavebank="waves">
    <sound name="blip" wave="beep" attenuation="none" reverb="-60"/>
</soundbank>)";

// One particle of an endless atom that is never culled; its simulator
// raises "tick" for that particle at every step, at the effect's origin.
std::string sounding_effect(const std::string& atom_attributes, const std::string& listeners) {
    return R"(<effect><atom name="a" cull_policy="update_render" lifetime="-1" min_size="1" max_size="1" )" +
           atom_attributes + ">" +
           R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/></initializerstack>)"
           R"(<simulatorstack><test_raiser event="tick" particle="0"/></simulatorstack>)"
           R"(<visualizerstack><test_reader/></visualizerstack>)" +
           listeners + "</atom></effect>";
}

class EffectSoundsTest : public openal_test::InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        add_soundbank("effects", effect_bank);
        start_instances();
        world->register_as_instance();
        manager = make_manager(false);
        manager->set_timer(&timer);
    }
    // The effects' sounds go before the sound world.
    void TearDown() override {
        manager.reset();
        InstanceFixture::TearDown();
    }
    void load(const char* name, const std::string& xml) {
        manager->load_effect_node(parse_node(xml), kvl::idstring(name), false);
    }
    int32_t spawn(const char* name, const kvl::Vector3& at) {
        return manager->spawn(kvl::idstring(name), at, kvl::GQuat(), {}, nullptr, 0.0f, false);
    }
    void post(Request::Kind kind, int32_t id, const kvl::Vector3& to = {}) {
        Request request;
        request.kind = kind;
        request.id = id;
        request.position = {to.x, to.y, to.z, 0.0f};
        manager->post(request);
    }
    // Frames of effects and sound together; the mix they gave.
    std::vector<float> frames(int count) {
        std::vector<float> mix;
        for (int i = 0; i < count; ++i) {
            for (const std::string& error : run_frame(*manager, timer, 1.0f / 60.0f))
                ADD_FAILURE() << error;
            const std::vector<float> part = run(1);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    }
    static double rms(const std::vector<float>& mix) { return channel_rms(mix, 0) + channel_rms(mix, 1); }

    ThreadManagerScope threads;
    kvl::Timer timer;
    std::unique_ptr<EffectManager> manager;
};

TEST_F(EffectSoundsTest, AnAtomsCueStartsWithTheAtomAndPlaysOnce) {
    load("chime", sounding_effect(R"(cue="blip")", ""));
    EXPECT_LT(rms(frames(5)), 1e-4) << "nothing before the spawn";
    spawn("chime", {0, 100, 0});
    EXPECT_GT(rms(frames(12)), 0.05);
    // A quarter of a second long, started once: silent after it though
    // the atom lives on.
    frames(30);
    EXPECT_LT(rms(frames(20)), 1e-4);
    EXPECT_EQ(manager->set(0).atom_table().size(), 1u);
}

TEST_F(EffectSoundsTest, APlaySoundListenerPlaysOnceThenDragsOrStartsAtEveryEvent) {
    load("once", sounding_effect("", R"(<play_sound event="tick" cue="blip" once_then_drag="true"/>)"));
    load("every", sounding_effect("", R"(<play_sound event="tick" cue="blip" once_then_drag="false"/>)"));
    struct Case {
        const char* effect;
        bool heard_later;
    } const cases[] = {{"once", false}, {"every", true}};
    for (const Case& c : cases) {
        const int32_t id = spawn(c.effect, {0, 100, 0});
        EXPECT_GT(rms(frames(12)), 0.05) << c.effect;
        frames(30);
        // Events go on at every step: only a restarted blip is heard.
        const double later = rms(frames(20));
        if (c.heard_later)
            EXPECT_GT(later, 0.05) << c.effect;
        else
            EXPECT_LT(later, 1e-4) << c.effect;
        post(Request::KILL, id);
        frames(40);
    }
}

TEST_F(EffectSoundsTest, ADraggedSoundFollowsTheEventsWhileItPlays) {
    load("drone", sounding_effect("", R"(<play_sound event="tick" cue="placed" once_then_drag="true"/>)"));
    const int32_t id = spawn("drone", {300, 0, 0});
    frames(6);
    // To the right of the listener, then moved to its left.
    std::vector<float> mix = frames(20);
    EXPECT_GT(channel_rms(mix, 1), 0.05);
    EXPECT_GT(channel_rms(mix, 1), 2.0 * channel_rms(mix, 0));
    post(Request::MOVE, id, {-300, 0, 0});
    frames(6);
    mix = frames(20);
    EXPECT_GT(channel_rms(mix, 0), 0.05);
    EXPECT_GT(channel_rms(mix, 0), 2.0 * channel_rms(mix, 1));
}

} // namespace effect_sounds_test
