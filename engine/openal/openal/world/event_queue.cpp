#include "openal/world/event_queue.h"

#include "openal/world/world.h"

namespace openal {

void StopEvent::fire() {
    if (_world->sound_of_instance(_instance)) _world->remove_instance(_instance);
}

void EventQueue::push(std::unique_ptr<SoundEvent> event, float time_left) {
    _entries.push_back(Entry{std::move(event), time_left, 0});
}

void EventQueue::advance(float delta) {
    for (size_t i = 0; i < _entries.size();) {
        Entry& entry = _entries[i];
        if (entry.paused) {
            ++i;
            continue;
        }
        entry.time_left -= delta;
        if (entry.time_left >= 0.0f) {
            ++i;
            continue;
        }
        // Out of the queue before it fires: firing may queue or erase others.
        std::unique_ptr<SoundEvent> event = std::move(entry.event);
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
        event->fire();
    }
}

void EventQueue::remove_events_of(const kvl::Sound* sound) {
    std::erase_if(_entries, [sound](const Entry& entry) { return entry.event->refers_to(sound); });
}

void EventQueue::pause_events(const kvl::SoundInstance* instance, bool paused) {
    for (Entry& entry : _entries)
        if (entry.event->refers_to(instance)) entry.paused = paused ? 1 : 0;
}

void EventQueue::stop_events_after(const kvl::SoundInstance* instance, float seconds) {
    for (Entry& entry : _entries)
        if (entry.event->refers_to(instance)) entry.event->set_stop_time(seconds - entry.time_left);
}

} // namespace openal
