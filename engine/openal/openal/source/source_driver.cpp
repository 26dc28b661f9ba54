#include "openal/source/source_driver.h"

#include "openal/banks/sound_definition.h"
#include "openal/banks/sound_group.h"
#include "openal/device/conversions.h"
#include "openal/device/device.h"
#include "openal/instances/instance.h"
#include "openal/objects/sound_object.h"
#include "openal/source/source.h"
#include "openal/world/category.h"
#include "openal/world/world.h"

#include "korvelx/scene/object3d.h"

#include <algorithm>
#include <stdexcept>

namespace openal {

namespace {

constexpr int32_t listener_countdown = 60;

} // namespace

SourceDriver::SourceDriver(const InstanceContext& context, PlayingInstance* owner) : _context(context) {
    SoundObject& sound = *_context.sound;
    const SourceSettings& settings = _context.owner->source;
    _probe = std::make_unique<OcclusionProbe>();
    _probe->ignored_unit = sound.ignored_unit();
    _probe->inverted = settings.inverted_occlusion;

    Source& voice = source();
    if (!voice.is_free()) throw std::runtime_error("Error, source was not free.");
    voice.reset_caches();
    voice.owner = owner;

    _category = &_context.world->category(_context.definition->category);
    _group = &_context.world->device().groups().lookup(_context.definition->group);
    gain = sound.gain();
    pitch = sound.pitch();

    voice.apply_parameters(settings);
    if (sound.is_positioned() && settings.positioning == SourceSettings::POSITIONING_3D) {
        alSourcei(voice.name(), AL_SOURCE_RELATIVE, AL_FALSE);
    } else {
        alSourcei(voice.name(), AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(voice.name(), AL_POSITION, 0.0f, 0.0f, 0.0f);
    }
    if (_context.world->device().efx_active()) {
        voice.occlusion_low = voice.occlusion_high = 1.0f;
        voice.apply_filters();
    }
}

SourceDriver::~SourceDriver() {
    Source& voice = source();
    voice.stop();
    voice.owner = nullptr;
    alSourcei(voice.name(), AL_BUFFER, 0);
    if (voice.partner) {
        voice.partner->held_by = nullptr;
        voice.partner = nullptr;
    }
    delete_probe();
}

void SourceDriver::delete_probe() {
    if (_probe && _probe_registered) _context.world->occlusion().remove_probe(_probe.get());
    _probe.reset();
    _probe_registered = false;
}

kvl::Matrix4 SourceDriver::listener_relative_transform() {
    ListenerSet& listeners = _context.world->listener_set();
    SoundObject& sound = *_context.sound;
    const kvl::Vector3 position = sound.transform().translation();
    --_countdown;
    Listener* cached = _has_listener ? listeners.find(_listener_id) : nullptr;
    bool choose = !cached || listeners.generation() != _listener_generation;
    if (!choose && _countdown < 0) {
        Listener& nearest = listeners.nearest(position);
        kvl::Object3D* near_source = nearest.distance_source.get();
        kvl::Object3D* cached_source = cached->distance_source.get();
        choose = near_source && cached_source &&
                 (near_source->position() - position).length() <
                     0.9f * (cached_source->position() - position).length();
    }
    if (choose) {
        cached = &listeners.nearest(position);
        _listener_id = cached->id;
        _has_listener = true;
        _listener_generation = listeners.generation();
        _countdown = listener_countdown;
    }
    Listener& listener = *cached;
    kvl::Object3D* orientation = listener.orientation_source.get();
    if (orientation && orientation->world_version() != listener.orientation_version) {
        listener.orientation = orientation->world_transform().rigid_inverse();
        listener.orientation_version = orientation->world_version();
    }
    kvl::Matrix4 placed = sound.transform();
    if (sound.has_extent() && orientation) {
        const kvl::Vector3 ear = orientation->world_transform().translation();
        const kvl::Vector3 nearest = sound.nearest_point(ear);
        // Inside the volume the sound sits on the listener.
        if ((nearest - ear).length() < 1e-4f) return kvl::Matrix4::identity();
        placed = kvl::Matrix4::identity();
        placed.set_row(3, nearest);
    }
    return placed * listener.orientation;
}

float SourceDriver::attenuation() {
    World& world = *_context.world;
    SoundObject& sound = *_context.sound;
    if (!world.listener_set().has_listeners()) return 0.0f;
    const SourceSettings& settings = _context.owner->source;
    if (!sound.is_positioned() || settings.attenuation == SourceSettings::ATTENUATION_NONE) return 1.0f;
    const float distance = world.distance(sound);
    if (distance == 0.0f) return 1.0f;
    return world.falloff(settings.zero_distance / (distance * 0.01f));
}

float SourceDriver::total_gain() {
    const Device& device = _context.world->device();
    return attenuation() * internal_crossfade * entry_gain * gain * _context.options.gain * device.master_gain() *
           _group->gain * _category->_gain;
}

void SourceDriver::update() {
    World& world = *_context.world;
    Device& device = world.device();
    SoundObject& sound = *_context.sound;
    Source& voice = source();
    const SourceSettings& settings = _context.owner->source;
    const float mute = device.muted() ? 0.0f : 1.0f;
    sound.integrate_velocity();

    const bool three_d = settings.positioning == SourceSettings::POSITIONING_3D;
    if (sound.is_positioned() && three_d && world.listener_set().has_listeners())
        voice.set_position_direction(listener_relative_transform());

    float level = 0.0f;
    if (!(voice.direct_path_disabled && !device.efx_active())) {
        level = std::clamp(total_gain(), 0.0f, 1.0f);
        // A stereo pair sums both voices: each takes half the decibels.
        if (level > 0.0f && level < 1.0f && voice.partner && device.stereo_gain_workaround())
            level = decibels_to_gain(gain_to_decibels(level) * 0.5f);
        if (level > 0.0f && !voice.partner && !three_d && device.mono_2d_adjust() != 0.0f)
            level = decibels_to_gain(gain_to_decibels(level) + device.mono_2d_adjust());
    }
    voice.set_gain(level * mute);

    if (device.efx_active()) {
        voice.direct_gain = _category->lf_filter * lf_gain;
        voice.direct_high_gain = _category->hf_filter * hf_gain;
        if (_probe) {
            voice.occlusion_low = _probe->occlusion_low;
            voice.occlusion_high = _probe->occlusion_high;
        }
        voice.apply_filters();
    }

    const float composed = _group->pitch * _category->_pitch * device.master_pitch() * entry_pitch * pitch *
                           _context.options.pitch;
    voice.set_pitch(std::clamp(composed, 0.0f, 2.0f));

    if (sound.is_positioned() && settings.occlusion && _probe) {
        _probe->position = sound.transform().translation();
        if (!_probe_registered) {
            world.occlusion().add_probe(_probe.get());
            _probe_registered = true;
        }
    }
}

} // namespace openal
