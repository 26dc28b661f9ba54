#include "korvelx/controllers/key_events.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/utility/error.h"

#include <memory>

namespace kvl {

template <uint32_t ID, bool TRIGGER>
void TimedKeyEvent<ID, TRIGGER>::load(Archive& archive) {
    _time = read_f32(archive);
    archive.read_string(_name);
}

template <uint32_t ID, bool TRIGGER>
void TimedKeyEvent<ID, TRIGGER>::save(Archive& archive) const {
    write_f32(archive, _time);
    archive.checked_write(_name.c_str(), static_cast<uint32_t>(_name.size() + 1));
}

template class TimedKeyEvent<0xAA3DFF25, false>;
template class TimedKeyEvent<0x7B64E843, true>;

KeyEvents::~KeyEvents() {
    for (KeyEvent* event : _events)
        delete event;
}

void KeyEvents::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const uint32_t count = read_u32(archive);
    // The smallest event: kind word, time and an empty name.
    archive.check_count(count, 9);
    std::vector<std::unique_ptr<KeyEvent>> loaded;
    loaded.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = read_u32(archive);
        if (kind != BEAT && kind != TRIGGER)
            throw_object_file_error(archive, "Unknown key event kind " + std::to_string(kind));
        std::unique_ptr<KeyEvent> event;
        if (kind == BEAT)
            event = std::make_unique<BeatKeyEvent>(0.0f, std::string());
        else
            event = std::make_unique<TriggerKeyEvent>(0.0f, std::string());
        event->load(archive);
        loaded.push_back(std::move(event));
    }
    _events.reserve(_events.size() + loaded.size());
    for (auto& event : loaded)
        _events.push_back(event.release());
}

void KeyEvents::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, static_cast<uint32_t>(_events.size()));
    for (const KeyEvent* event : _events) {
        const bool beat = event->is_a(BeatKeyEvent::TYPE_ID);
        KVL_CHECK_MSG(beat || event->is_a(TriggerKeyEvent::TYPE_ID), "Unknown key event class");
        write_u32(archive, beat ? BEAT : TRIGGER);
        event->save(archive);
    }
}

} // namespace kvl
