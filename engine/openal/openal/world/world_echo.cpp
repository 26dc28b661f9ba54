// Echoes: a sound whose definition names an echo cue is answered, after the
// time sound takes to travel the environment's echo distance, by its echo
// object placed beside the listener at a slightly turned angle.
#include "openal/world/world.h"

#include "openal/banks/environment_list.h"
#include "openal/banks/sound_definition.h"
#include "openal/device/device.h"
#include "openal/objects/play_options.h"
#include "openal/objects/sound_object.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cmath>

namespace openal {

namespace {

// Seconds per centimetre the echo travels.
constexpr float ECHO_SECONDS_PER_UNIT = 5.87734e-5f;
constexpr float MAX_ECHO_REACH = 1500.0f;

float draw_fraction() { return static_cast<float>(static_cast<double>(kvl::next_random_state()) / 4294967296.0); }

} // namespace

void World::place_echo(SoundObject& sound, kvl::SoundInstance* instance, const SoundDefinition& owner) {
    const EnvironmentList& environment = _device->environments();
    if (environment.echoes_disabled() || environment.echo_gain() == 0.0f) return;
    SoundObject* echo = sound.echo_object(owner.echo);
    if (!echo->definition() || !sound.is_positioned()) return;
    echo->set_control(kvl::idstring("gain_abs"), environment.echo_gain(), kvl::Sound::all_instances());

    const kvl::Vector3 at = sound.transform().translation();
    kvl::Object3D* ear = _listeners.nearest(at).distance_source.get();
    const kvl::Vector3 heard = ear->position();
    kvl::Vector3 u = heard - at;
    const float length = u.length();
    u = length < 0.0001f ? kvl::Vector3() : u / length;
    if (u.x == 0.0f && u.y == 0.0f && u.z == 0.0f) u = -ear->world_transform().row(1);

    // The angle moves only after a quiet spell, so that a burst of echoes
    // comes from one place.
    if (_time - _device->last_echo_time() > _device->quiet_time_before_move()) {
        float angle = _device->min_echo_angle() + (_device->max_echo_angle() - _device->min_echo_angle()) * draw_fraction();
        if (draw_fraction() < 0.5f) angle = -angle;
        _device->set_echo_angle(angle);
    }
    _device->set_last_echo_time(_time);
    const float s = std::sin(_device->echo_angle());
    const float c = std::cos(_device->echo_angle());
    const float x = s * u.y + c * u.x;
    const float y = c * u.y - s * u.x;

    const float reach = std::min(length + environment.echo_distance(), MAX_ECHO_REACH);
    echo->set_position(kvl::Vector3(heard.x + reach * x, heard.y + reach * y, at.z));

    const float delay = environment.echo_distance() * ECHO_SECONDS_PER_UNIT;
    _events.push(std::make_unique<PlayEchoEvent>(echo, echo->definition(), delay, instance, this), delay);
    if (auto* linked = dynamic_cast<WorldInstance*>(instance)) linked->set_echo_link(nullptr, delay, true);
}

void World::stop_after(kvl::SoundInstance* instance, float seconds) {
    if (is_registered(instance)) _events.push(std::make_unique<StopEvent>(instance, this), seconds);
}

void World::stop_events_after(const kvl::SoundInstance* instance, float seconds) {
    _events.stop_events_after(instance, seconds);
}

void PlayEchoEvent::fire() {
    if (_has_stop_time && _stop_time <= 0.0f) return;
    PlayOptions options;
    kvl::SoundInstance* echo = _world->play(_echo_object, options);
    if (!echo) return;
    if (_world->is_registered(_echoed))
        if (auto* linked = dynamic_cast<WorldInstance*>(_echoed)) linked->set_echo_link(echo, _delay, true);
    if (_has_stop_time) _world->stop_after(echo, _stop_time);
}

bool PlayEchoEvent::refers_to(const kvl::Sound* sound) const {
    return sound == static_cast<const kvl::Sound*>(_echo_object);
}

} // namespace openal
