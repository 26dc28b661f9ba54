#include "openal/instances/composite/parametric_instance.h"

#include "openal/device/conversions.h"
#include "openal/device/device.h"
#include "openal/instances/composite/describe_row.h"
#include "openal/instances/control_names.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"


#include <cmath>

namespace openal {

namespace {

const kvl::idstring t_control("t");

} // namespace

ParametricInstance::ParametricInstance(const InstanceContext& context, const ParametricDefinition* parametric)
    : ScriptReference(context), _parametric(parametric), _slots(parametric->entries.size()) {
    _looping = context.definition->loop;
    for (const ParametricEntry& entry : parametric->entries)
        _looping = _looping || (entry.sound && entry.sound->loop);
    set_control(t_control, context.sound->t());
}

ParametricInstance::~ParametricInstance() {
    for (Slot& slot : _slots)
        if (kvl::SoundInstance* child = live_child(slot)) _context.world->remove_instance(child);
}

kvl::SoundInstance* ParametricInstance::live_child(const Slot& slot) const {
    kvl::SoundInstance* child = slot.child.get();
    return child && _context.world->is_registered(child) ? child : nullptr;
}

void ParametricInstance::pause() {
    for (Slot& slot : _slots) _context.world->pause_instance(live_child(slot));
    Instance::pause();
}

void ParametricInstance::unpause() {
    for (Slot& slot : _slots) _context.world->unpause_instance(live_child(slot));
    Instance::unpause();
}

bool ParametricInstance::is_ready() {
    for (Slot& slot : _slots)
        if (kvl::SoundInstance* child = live_child(slot); child && !child->is_ready()) return false;
    return true;
}

void ParametricInstance::loop(bool looping) {
    _looping = looping;
    for (Slot& slot : _slots) _context.world->set_instance_loop(live_child(slot), looping);
}

void ParametricInstance::evaluate(const ParametricCurve& curve, float t, float& blend, float& pitch_ratio) {
    const std::vector<ParametricKey>& keys = curve.keys;
    if (keys.empty()) {
        blend = 0.0f;
        pitch_ratio = 1.0f;
        return;
    }
    float semitones = 0.0f;
    if (t <= keys.front().t) {
        blend = keys.front().blend;
        semitones = keys.front().pitch;
    } else if (t > keys.back().t) {
        blend = keys.back().blend;
        semitones = keys.back().pitch;
    } else {
        size_t upper = 1;
        while (upper + 1 < keys.size() && keys[upper].t < t) ++upper;
        const ParametricKey& low = keys[upper - 1];
        const ParametricKey& high = keys[upper];
        const float span = high.t - low.t;
        const float w = span <= 1e-6f ? 0.0f : (t - low.t) / span;
        blend = low.blend * (1.0f - w) + high.blend * w;
        semitones = low.pitch * (1.0f - w) + high.pitch * w;
    }
    pitch_ratio = semitones_to_pitch(semitones);
}

void ParametricInstance::set_control(kvl::idstring control, float value) {
    World& world = *_context.world;
    if (control == controls::lf_filter_db || control == controls::hf_filter_db) {
        for (Slot& slot : _slots) world.set_instance_control(live_child(slot), control, value);
        return;
    }
    if (control == controls::gain_abs) _gain = value;
    else if (control == controls::gain_db) _gain = decibels_to_gain(value);
    else if (control == controls::pitch_abs) _pitch = value;
    else if (control == controls::pitch_tones) _pitch = semitones_to_pitch(value);
    else if (control == t_control) _t = value;

    for (size_t i = 0; i < _slots.size(); ++i) {
        float blend = 0.0f, ratio = 1.0f;
        evaluate(_parametric->entries[i].curve, _t, blend, ratio);
        Slot& slot = _slots[i];
        slot.gain = _gain * blend;
        slot.pitch = _pitch * ratio;
        if (kvl::SoundInstance* child = live_child(slot)) {
            world.set_instance_control(child, controls::pitch_abs, slot.pitch);
            world.set_instance_control(child, controls::gain_abs, slot.gain);
        }
    }
    _changed = true;
}

float ParametricInstance::get_control(kvl::idstring control) {
    if (control == controls::gain_abs) return _gain;
    if (control == controls::gain_db) return gain_to_decibels(_gain);
    if (control == controls::pitch_abs) return _pitch;
    if (control == controls::pitch_tones) return pitch_to_semitones(_pitch);
    if (control == t_control) return _t;
    return 0.0f;
}

// A child starts with its object's gain and pitch: the object carries the
// slot's values through the play and gets its own back afterwards.
void ParametricInstance::start_child(size_t index) {
    Slot& slot = _slots[index];
    SoundDefinition* sound = _parametric->entries[index].sound;
    if (!sound) return;
    SoundObject& object = *_context.sound;
    kvl::SoundInstance* const later = kvl::Sound::new_instances();
    const float gain = object.gain();
    const float pitch = object.pitch();
    const float factor = _context.world->device().muted() ? 0.0f : 1.0f;
    object.set_control(controls::gain_abs, slot.gain * factor, later);
    object.set_control(controls::pitch_abs, slot.pitch, later);
    PlayOptions options = _context.options;
    kvl::SoundInstance* child = _context.world->play(&object, sound, options);
    slot.child.set(child);
    _context.world->set_instance_loop(child, _looping);
    object.set_control(controls::pitch_abs, pitch, later);
    object.set_control(controls::gain_abs, gain * factor, later);
}

bool ParametricInstance::update() {
    if (_changed) {
        for (size_t i = 0; i < _slots.size(); ++i) {
            Slot& slot = _slots[i];
            if (slot.gain > 0.0f && !slot.active) {
                slot.active = true;
                start_child(i);
            } else if (slot.gain == 0.0f && slot.active) {
                slot.active = false;
                if (kvl::SoundInstance* child = live_child(slot)) _context.world->remove_instance(child);
                slot.child.reset();
            }
        }
        _changed = false;
    }
    if (_looping) return false;
    for (const Slot& slot : _slots)
        if (live_child(slot)) return false;
    return true;
}

void ParametricInstance::describe(kvl::TextTable& table) {
    // Spelled as the sound listings have always shown it.
    describe_composite(table, _context.definition->name(), "parameteric", last_queued_cue());
}

} // namespace openal
