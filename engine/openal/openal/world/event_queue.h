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
    void clear() { _entries.clear(); }
    size_t size() const { return _entries.size(); }
    const std::deque<Entry>& entries() const { return _entries; }

private:
    std::deque<Entry> _entries;
};

} // namespace openal
