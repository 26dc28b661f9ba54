#pragma once
// Timed key events of an animation object file: beats and triggers, each a
// time and a name. The list owns its events; the animation reader copies them
// into the animation it builds.
#include "korvelx/objects/persistent_object.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

class KeyEvent : public RTTI {
public:
    virtual float time() const = 0;
    virtual const std::string& name() const = 0;
    virtual bool is_trigger() const = 0;
    virtual KeyEvent* clone() const = 0;
    // The event record: f32 time, then the name and one zero byte.
    virtual void load(Archive& archive) = 0;
    virtual void save(Archive& archive) const = 0;
};

// The stored fields and record shared by both kinds. Each kind answers is_a
// for its own id only, not for a base.
template <uint32_t ID, bool TRIGGER>
class TimedKeyEvent final : public KeyEvent {
public:
    static constexpr uint32_t TYPE_ID = ID;

    TimedKeyEvent(float time, std::string name) : _time(time), _name(std::move(name)) {}
    TimedKeyEvent(const TimedKeyEvent&) = default;

    bool is_a(uint32_t id) const override { return id == ID; }
    uint32_t type_id() const override { return ID; }
    float time() const override { return _time; }
    const std::string& name() const override { return _name; }
    bool is_trigger() const override { return TRIGGER; }
    KeyEvent* clone() const override { return new TimedKeyEvent(*this); }
    void load(Archive& archive) override;
    void save(Archive& archive) const override;

private:
    float _time = 0.0f;
    std::string _name;
};

using BeatKeyEvent = TimedKeyEvent<0xAA3DFF25, false>;
using TriggerKeyEvent = TimedKeyEvent<0x7B64E843, true>;

class KeyEvents final : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x186A8BBF;
    // The kind words of the record.
    static constexpr uint32_t BEAT = 0;
    static constexpr uint32_t TRIGGER = 1;

    KeyEvents() = default;
    KeyEvents(const KeyEvents&) = delete;
    KeyEvents& operator=(const KeyEvents&) = delete;
    ~KeyEvents() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The record: u32 count, then per event its kind word and event record.
    // A kind other than beat or trigger, or a count the record cannot hold,
    // fails the load and keeps the events held before it.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    // Takes ownership.
    void add(KeyEvent* event) { _events.push_back(event); }
    const std::vector<KeyEvent*>& events() const { return _events; }

private:
    std::vector<KeyEvent*> _events;
};

} // namespace kvl
