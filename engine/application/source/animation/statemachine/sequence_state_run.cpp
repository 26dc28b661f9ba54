// A sequence state starts and re-weights animations at given times of its
// own clock: a short choreography in one state. Its clock runs at the
// state's speed, so entries come earlier and fade faster when it is faster.
#include "animation/blending/animation_blender.h"
#include "animation/blending/playing_animation.h"
#include "animation/data/blob_image.h"
#include "animation/definitions/animation.h"
#include "animation/statemachine/state_animations.h"
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine_instance.h"
#include "animation/triggers/trigger_accessors.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <vector>

namespace animation {

class SequenceStateInstance : public CustomStateInstance {
public:
    SequenceStateInstance() = default;
    ~SequenceStateInstance() override {
        for (auto& [animation, handle] : _handles)
            animation->remove_reference();
        for (Animation* animation : _event_sources)
            animation->remove_reference();
    }

    int32_t _next_entry = 0;
    // -1 once an entry faded the animation to 0.
    std::map<Animation*, int32_t> _handles;
    // The entries' animation triggers along the sequence; the animations
    // whose tables it reads are held while it lives.
    SequenceTriggerAccessor _accessor;
    std::vector<Animation*> _event_sources;
};

int SequenceState::collect_animations(int table, lua_State* L) const {
    table = State::collect_animations(table, L);
    std::vector<kvl::idstring> names;
    for (const SequenceEntry& entry : _entries)
        names.push_back(entry.animation);
    append_names(L, table, names);
    return table;
}

void SequenceState::enter(StateInstance& instance) {
    State::enter(instance);
    instance._custom = std::make_unique<SequenceStateInstance>();
    instance._length = _length;
    auto& part = instance.custom<SequenceStateInstance>();
    float total = 0.0f;
    for (const SequenceEntry& entry : _entries) {
        Animation* animation = required_animation(*instance._machine, entry.animation, "animation.exists()");
        if (!animation->has_trigger_events()) {
            animation->remove_reference();
            continue;
        }
        part._event_sources.push_back(animation);
        part._accessor.add(animation->trigger_events(), entry.at, entry.time);
        total = std::max(total, entry.at + entry.time);
    }
    part._accessor.set_total_length(total);
}

AnimationTriggerAccessor* SequenceState::trigger_accessor(StateInstance& instance) const {
    return instance._custom ? &instance.custom<SequenceStateInstance>()._accessor : nullptr;
}

void SequenceState::update(StateInstance& instance, float time_step) {
    State::update(instance, time_step);
    auto& part = instance.custom<SequenceStateInstance>();
    AnimationBlender& blender = instance._machine->blender();
    const float reached = instance._length * instance._phase;
    while (static_cast<size_t>(part._next_entry) < _entries.size() &&
           reached >= _entries[static_cast<size_t>(part._next_entry)].at) {
        const SequenceEntry& entry = _entries[static_cast<size_t>(part._next_entry)];
        ++part._next_entry;
        Animation* animation = required_animation(*instance._machine, entry.animation, "animation.exists()");
        const float fade = entry.time / instance._speed;
        auto known = part._handles.find(animation);
        PlayingAnimation* playing =
            known == part._handles.end() || known->second == -1 ? nullptr : blender.find_animation(known->second);
        if (entry.from != 0.0f && playing != nullptr) {
            WeightRamp& ramp = playing->_weight_ramp;
            ramp._fade_start_weight = ramp._weight;
            ramp._target_weight = entry.to;
            ramp._fade_time = fade;
            ramp._fade_elapsed = 0.0f;
            if (fade == 0.0f)
                ramp._weight = entry.to;
            if (entry.to == 0.0f)
                known->second = -1;
        } else if (entry.to != 0.0f) {
            const int32_t handle = blender.play(segments().front(), animation, fade, entry.to, 0.0f);
            if (PlayingAnimation* started = blender.find_animation(handle); started && instance._speed != 1.0f)
                started->_speed = instance._speed;
            if (known == part._handles.end()) {
                part._handles.emplace(animation, handle);
                continue; // the map keeps this reference
            }
            known->second = handle;
        }
        animation->remove_reference();
    }
}

bool SequenceState::trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const {
    // Compared in seconds of the sequence: a beat lies at its entry's at
    // plus its fraction of its animation, the instance at phase x length;
    // the state's speed turns sequence seconds into real ones.
    const float reached = instance._phase * instance._length;
    float ahead = FLT_MAX;
    float next_cycle = FLT_MAX;
    float earliest = FLT_MAX;
    for (const SequenceEntry& entry : _entries) {
        Animation* animation = required_animation(*instance._machine, entry.animation, "animation.exists()");
        if (const BlobImage* events = animation->beat_events())
            for (uint32_t i = 0; i < events->beat_count(); ++i) {
                const BlobEventView event = events->beat(i);
                if (std::strcmp(event.name, beat.c_str()) != 0)
                    continue;
                const float place = entry.at + event.time * animation->length();
                earliest = std::min(earliest, place);
                if (place >= reached)
                    ahead = std::min(ahead, place - reached);
                else
                    next_cycle = std::min(next_cycle, instance._length - reached + place);
            }
        animation->remove_reference();
    }
    const float seconds = _loop ? std::min(ahead, next_cycle) : ahead;
    if (seconds != FLT_MAX) {
        time = seconds / instance._speed;
        return true;
    }
    time = earliest == FLT_MAX ? FLT_MAX : earliest / instance._speed;
    return false;
}

} // namespace animation
