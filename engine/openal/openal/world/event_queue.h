#pragma once
// The world's delayed sound events: each waits its time left (counted down by
// the world's frame delta unless paused), then fires once and goes.
#include <cstdint>
#include <deque>
#include <memory>

namespace kvl {
class Sound;
class SoundInstance;
} // namespace kvl

namespace openal {

class World;

class SoundEvent {
public:
    virtual ~SoundEvent() = default;
    virtual void fire() = 0;
    virtual bool refers_to(const kvl::Sound*) const { return false; }
    virtual bool refers_to(const kvl::SoundInstance*) const { return false; }
    // Seconds after its firing at which what it starts is stopped; events
    // that start nothing ignore it.
    virtual void set_stop_time(float) {}
};

class SoundObject;
class SoundDefinition;

// Plays the echo of an instance on its echo object, and links the echo to
// the instance when that still plays.
class PlayEchoEvent : public SoundEvent {
public:
    PlayEchoEvent(SoundObject* echo_object, SoundDefinition* definition, float delay,
                  kvl::SoundInstance* echoed, World* world)
        : _echo_object(echo_object), _definition(definition), _delay(delay), _echoed(echoed), _world(world) {}
    void fire() override;
    bool refers_to(const kvl::Sound* sound) const override;
    bool refers_to(const kvl::SoundInstance* instance) const override { return instance == _echoed; }
    void set_stop_time(float seconds) override {
        _has_stop_time = true;
        _stop_time = seconds;
    }

private:
    SoundObject* _echo_object;
    SoundDefinition* _definition;
    float _delay;
    bool _has_stop_time = false;
    float _stop_time = 0.0f;
    kvl::SoundInstance* _echoed;
    World* _world;
};

// Removes its instance when that is still registered.
class StopEvent : public SoundEvent {
public:
    StopEvent(kvl::SoundInstance* instance, World* world) : _instance(instance), _world(world) {}
    void fire() override;
    bool refers_to(const kvl::SoundInstance* instance) const override { return instance == _instance; }

private:
    kvl::SoundInstance* _instance;
    World* _world;
};

class EventQueue {
public:
    struct Entry {
        std::unique_ptr<SoundEvent> event;
        float time_left = 0.0f;
        uint8_t paused = 0;
    };

    void push(std::unique_ptr<SoundEvent> event, float time_left);
    // Counts every running entry down; fires and erases those below 0.
    void advance(float delta);
    // Destroys every event that refers to the object (it is going away).
    void remove_events_of(const kvl::Sound* sound);
    void pause_events(const kvl::SoundInstance* instance, bool paused);
    // Each event of the instance stops what it starts seconds minus its time left after firing.
    void stop_events_after(const kvl::SoundInstance* instance, float seconds);
    void clear() { _entries.clear(); }
    size_t size() const { return _entries.size(); }
    const std::deque<Entry>& entries() const { return _entries; }

private:
    std::deque<Entry> _entries;
};

} // namespace openal
