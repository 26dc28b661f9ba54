#pragma once
// A sound world on a loopback device with the banks a test adds, and the
// clocks the world reads advanced by the test.
#include "bank_fixture.h"

#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/media/nil_sound_instance.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <memory>

namespace openal_test {

// One bank "fx" whose sounds cover the distance rules: "near" fades out at
// 10 m, "far" at 50 m, "flat" does not fade and "hum" loops.
inline const char* const world_bank = R"(<soundbank default_wavebank="waves">
    <sound name="near" wave="beep" zero_distance="10" category="sfx"/>
    <sound name="far" wave="beep" zero_distance="50"/>
    <sound name="flat" wave="beep" attenuation="none"/>
    <sound name="hum" wave="beep" loop="true"/>
    <sound name="cave" wave="beep"/>
    <sound name="shot" wave="beep" echo="shot_echo"/>
    <sound name="shot_echo" wave="beep"/>
    <sound name="swell" wave="beep" crossfade_with="near" crossfade_time="0.5"/>
</soundbank>)";

class WorldFixture : public BankFixture {
protected:
    void SetUp() override {
        BankFixture::SetUp();
        add_seconds_wave("beep", 0.25);
        add_bank("waves", R"(<wavebank><wave name="beep"/></wavebank>)");
        add_soundbank("fx", world_bank);
    }
    void TearDown() override {
        objects.clear();
        world.reset();
        BankFixture::TearDown();
    }

    openal::World& start_world(const openal::OcclusionHooks* hooks = nullptr) {
        start();
        world = std::make_unique<openal::World>(device.get(), hooks);
        return *world;
    }
    // The bank's definition of a cue, beside the objects made by cue.
    using BankFixture::sound;
    openal::SoundObject& sound(const char* cue) {
        auto* made = static_cast<openal::SoundObject*>(world->make(kvl::idstring(cue)));
        EXPECT_NE(made, nullptr) << cue;
        objects.emplace_back(made);
        return *made;
    }
    // A scene object at a point, kept for the test.
    kvl::Object3D& object_at(const kvl::Vector3& position) {
        scene.push_back(std::make_unique<kvl::Object3D>());
        scene.back()->set_position(position);
        scene.back()->update_world_transform();
        return *scene.back();
    }
    // One world update after the clocks moved by the step.
    void step(float seconds = 1.0f / 60.0f) {
        kvl::TimerManager& timers = *kvl::TimerManager::instance();
        timers.wall_running().advance(seconds);
        timers.animation_root().advance(seconds);
        timers.main().advance(seconds);
        world->update(seconds);
    }

    std::vector<std::unique_ptr<kvl::Object3D>> scene;
    std::unique_ptr<openal::World> world;
    std::vector<std::unique_ptr<openal::SoundObject>> objects;
};

// An instance that stands for a playing one: it records what it is asked
// and tells the test when it goes.
class ProbeInstance : public kvl::NilSoundInstance {
public:
    explicit ProbeInstance(int* destroyed = nullptr) : _destroyed(destroyed) {}
    ~ProbeInstance() override {
        if (_destroyed) ++*_destroyed;
    }
    void stop() override { ++stops; }
    void pause() override { paused = true; }
    void unpause() override { paused = false; }
    void set_control(kvl::idstring control, float value) override {
        last_control = control;
        last_value = value;
        ++controls;
    }

    int stops = 0;
    int controls = 0;
    bool paused = false;
    kvl::idstring last_control;
    float last_value = 0.0f;

private:
    int* _destroyed;
};

// A probe the world updates: it finishes after its number of updates and
// keeps the echo link and the drawing the world gives it.
class UpdatedInstance : public ProbeInstance, public openal::WorldInstance {
public:
    explicit UpdatedInstance(int* destroyed = nullptr, int finish_after = -1)
        : ProbeInstance(destroyed), _finish_after(finish_after) {}
    bool update() override { return ++updates == _finish_after; }
    void debug_draw(kvl::LineObject3D&) override { ++draws; }
    void set_echo_link(kvl::SoundInstance* echo, float delay, bool linked) override {
        echo_instance = echo;
        echo_delay = delay;
        echo_linked = linked;
    }

    int updates = 0;
    int draws = 0;
    kvl::SoundInstance* echo_instance = nullptr;
    float echo_delay = 0.0f;
    bool echo_linked = false;

private:
    int _finish_after;
};

} // namespace openal_test
