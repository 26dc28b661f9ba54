#include "animation/triggers/trigger_accessors.h"

#include "animation/data/blob_image.h"

#include <cstring>

namespace animation {

bool SingleTriggerAccessor::find_trigger(const char* name, float from, float to, float& time) const {
    if (_events == nullptr)
        return false;
    for (uint32_t i = 0; i < _events->trigger_count(); ++i) {
        const BlobEventView event = _events->trigger(i);
        if (!(event.time < to))
            break;
        if (event.time >= from && std::strcmp(event.name, name) == 0) {
            time = event.time;
            return true;
        }
    }
    return false;
}

void SequenceTriggerAccessor::add(const BlobImage* events, float offset, float length) {
    _entries.push_back({events, offset, length});
}

bool SequenceTriggerAccessor::find_trigger(const char* name, float from, float to, float& time) const {
    for (const Entry& entry : _entries) {
        if (!(entry.offset / _total < to))
            break;
        if (entry.events == nullptr)
            continue;
        for (uint32_t i = 0; i < entry.events->trigger_count(); ++i) {
            const BlobEventView event = entry.events->trigger(i);
            const float at = (event.time * entry.length + entry.offset) / _total;
            if (!(at < to))
                break;
            if (at >= from && std::strcmp(event.name, name) == 0) {
                time = at;
                return true;
            }
        }
    }
    return false;
}

void SelectTriggerAccessor::set(uint32_t index, const BlobImage* events) {
    if (_entries.size() <= index)
        _entries.resize(index + 1);
    _entries[index].set_events(events);
}

bool SelectTriggerAccessor::find_trigger(const char* name, float from, float to, float& time) const {
    if (_selected >= _entries.size())
        return false;
    return _entries[_selected].find_trigger(name, from, to, time);
}

} // namespace animation
