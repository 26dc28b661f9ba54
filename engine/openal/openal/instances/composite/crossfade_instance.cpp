#include "openal/instances/composite/crossfade_instance.h"

#include "openal/instances/composite/describe_row.h"
#include "openal/instances/control_names.h"
#include "openal/objects/sound_object.h"
#include "openal/source/source.h"
#include "openal/world/world.h"


#include <algorithm>

namespace openal {

namespace {

const kvl::idstring crossfade_control("crossfade");

// Hands a voice over clean: nothing playing, no buffer, no owner or partner.
void release_voice(Source& voice) {
    voice.stop();
    alSourcei(voice.name(), AL_BUFFER, 0);
    voice.owner = nullptr;
    if (voice.partner) {
        voice.partner->held_by = nullptr;
        voice.partner = nullptr;
    }
}

} // namespace

CrossfadeInstance::CrossfadeInstance(const InstanceContext& context, const CrossfadeDefinition* crossfade)
    : ScriptReference(context), _crossfade(crossfade), _children(context.world) {
    World& world = *context.world;
    const int count = std::clamp(crossfade->count, 0, CrossfadeDefinition::MAX_SOUNDS);
    Source* voices[CrossfadeDefinition::MAX_SOUNDS] = {context.source, nullptr};
    bool all_voices = context.source != nullptr;
    if (all_voices && count > 1) {
        // The first voice is this instance's until its child takes it, so
        // the second allocation must not hand it out again.
        context.source->held_by = context.source;
        voices[1] = world.allocate_source(context.sound, context.definition, context.source,
                                          context.options.steal_by_distance);
        context.source->held_by = nullptr;
        all_voices = voices[1] != nullptr;
    }
    for (int i = 0; i < count; ++i)
        if (voices[i]) voices[i]->reset_caches();

    if (all_voices) {
        _position = context.sound->crossfade();
        const CrossfadePoint point = interpolate(crossfade->points, _position);
        for (int i = 0; i < count; ++i) {
            release_voice(*voices[i]);
            SoundDefinition* sound = crossfade->sounds[i];
            if (!sound) continue;
            kvl::SoundInstance* child = world.start_instance(context.sound, sound, voices[i], context.options);
            if (!child) continue;
            // Looping sounds keep looping: a crossfade of loops plays until it is stopped.
            world.set_instance_loop(child, context.definition->is_looping());
            world.set_instance_control(child, controls::gain_abs, point.blend[i]);
            world.set_instance_control(child, controls::pitch_abs, point.pitch[i]);
            _children.add(child);
            _sound_of_child.push_back(i);
        }
    } else {
        for (Source* voice : voices)
            if (voice) release_voice(*voice);
    }
    run_start_hook();
}

CrossfadeInstance::~CrossfadeInstance() { _children.remove_all(); }

CrossfadePoint CrossfadeInstance::interpolate(const std::vector<CrossfadePoint>& points, float position) {
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const CrossfadePoint& lower = points[i];
        const CrossfadePoint& upper = points[i + 1];
        if (!(position < upper.at)) continue;
        if (position < lower.at) return lower;
        const float w = (position - lower.at) / (upper.at - lower.at);
        CrossfadePoint mixed = lower;
        for (int k = 0; k < CrossfadeDefinition::MAX_SOUNDS; ++k) {
            mixed.blend[k] = lower.blend[k] * (1.0f - w) + upper.blend[k] * w;
            mixed.pitch[k] = lower.pitch[k] * (1.0f - w) + upper.pitch[k] * w;
        }
        return mixed;
    }
    return points.empty() ? CrossfadePoint{} : points.back();
}

void CrossfadeInstance::pause() {
    _children.each_live([this](kvl::SoundInstance& child) { _context.world->pause_instance(&child); });
    Instance::pause();
}

void CrossfadeInstance::unpause() {
    _children.each_live([this](kvl::SoundInstance& child) { _context.world->unpause_instance(&child); });
    Instance::unpause();
}

void CrossfadeInstance::loop(bool looping) {
    World& world = *_context.world;
    _children.each_live([&world, looping](kvl::SoundInstance& child) { world.set_instance_loop(&child, looping); });
}

void CrossfadeInstance::set_control(kvl::idstring control, float value) {
    if (control != crossfade_control) return;
    _position = value;
    apply_position();
}

void CrossfadeInstance::apply_position() {
    const CrossfadePoint point = interpolate(_crossfade->points, _position);
    World& world = *_context.world;
    for (size_t i = 0; i < _children.size(); ++i) {
        const int sound = _sound_of_child[i];
        world.set_instance_control(_children.live(i), controls::gain_abs, point.blend[sound]);
        world.set_instance_control(_children.live(i), controls::pitch_abs, point.pitch[sound]);
    }
}

// Done once either sound is gone; without children it waits to be stopped.
bool CrossfadeInstance::update() {
    for (size_t i = 0; i < _children.size(); ++i)
        if (!_children.live(i)) return true;
    return false;
}

void CrossfadeInstance::describe(kvl::TextTable& table) {
    describe_composite(table, _context.definition->name(), "crossfade", last_queued_cue());
}

} // namespace openal
