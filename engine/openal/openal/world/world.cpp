#include "openal/world/world.h"

#include "openal/banks/sound_bank_list.h"
#include "openal/banks/sound_definition.h"
#include "openal/device/device.h"
#include "openal/instances/instance.h"
#include "openal/instances/instance_factory.h"
#include "openal/objects/play_options.h"
#include "openal/objects/sound_object.h"
#include "openal/world/ambient_instance.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace openal {

namespace {

// An empty table when the caller gives none.
const OcclusionHooks no_hooks;

} // namespace

World::World(Device* device, const OcclusionHooks* hooks)
    : _device(device),
      _occlusion(std::make_unique<OcclusionManager>(this, device->occlusion(), hooks ? *hooks : no_hooks)),
      _categories(device->categories()) {
    // Ramps made before the first update start at the clock's present time.
    sample_clocks();
    _device->worlds().push_back(this);
}

void World::sample_clocks() {
    kvl::TimerManager* timers = kvl::TimerManager::instance();
    if (kvl::ChildTimer* clock = timers->timer(kvl::idstring("game_animation"))) {
        _time = static_cast<float>(clock->time());
        _delta = clock->delta();
    }
    _ramp_time = static_cast<float>(timers->wall_running().time());
}

World::~World() {
    // Script-owned objects would otherwise reach a gone world when their
    // script values are collected.
    std::vector<SoundObject*> owned;
    for (SoundObject* object : _objects)
        if (object->owned_by_script()) owned.push_back(object);
    for (SoundObject* object : owned) delete object;
    stop_all();
    // A script's stop from inside a script method of an instance waits here.
    _instance_script_calls = 0;
    flush_deferred_deletions();
    release_voices();
    _occlusion.reset();
    _categories.clear();
    std::erase(_device->worlds(), this);
}

void World::remove_object(SoundObject* object) { std::erase(_objects, object); }

void World::take_voices(int32_t count) {
    const std::vector<Source*> taken = _device->take_sources(count);
    _voices.insert(_voices.end(), taken.begin(), taken.end());
}

void World::release_voices() {
    stop_all();
    _device->return_sources(_voices);
    _voices.clear();
}

void World::update(float) {
    if (!_device->enabled()) return;
    ++_frame;
    sample_clocks();

    // The AL listener stays put: sources are placed in the nearest listener's space.
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    const ALfloat orientation[6] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    alListenerfv(AL_ORIENTATION, orientation);

    update_instances();
    update_category_ramps();
    _events.advance(_delta);
    update_ambient();
    _occlusion->update();
}

void World::update_instances() {
    std::vector<kvl::SoundInstance*> updating;
    updating.reserve(_instance_map.size());
    for (const auto& [instance, same] : _instance_map) updating.push_back(instance);
    std::vector<kvl::SoundInstance*> finished;
    _dying.clear();
    // An instance's update may stop others (a crossfade, a sequence): those
    // are in dying and are not touched again.
    for (kvl::SoundInstance* instance : updating) {
        if (std::find(_dying.begin(), _dying.end(), instance) != _dying.end()) continue;
        auto* updated = dynamic_cast<WorldInstance*>(instance);
        if (updated && updated->update()) finished.push_back(instance);
        // One its own callback stopped is in dying: it may go now.
        flush_deferred_deletions();
    }
    for (kvl::SoundInstance* instance : finished) {
        if (std::find(_dying.begin(), _dying.end(), instance) != _dying.end()) continue;
        dynamic_cast<WorldInstance*>(instance)->set_echo_link(nullptr, 0.0f, false);
        remove_instance(instance);
    }
    _dying.clear();
    flush_deferred_deletions();
}

void World::stop_all() {
    while (!_instance_map.empty()) remove_instance(_instance_map.begin()->first);
    _events.clear();
    while (!_ambient.empty()) remove_ambient(_ambient[_ambient_cursor % _ambient.size()]->sound_object());
}

SoundDefinition* World::find_definition(kvl::idstring bank, kvl::idstring cue) const {
    if (!bank.empty()) {
        SoundBank* found = _device->sound_banks().find(bank);
        return found ? found->find_sound(cue) : nullptr;
    }
    for (const auto& each : _device->sound_banks().banks())
        if (SoundDefinition* definition = each->find_sound(cue)) return definition;
    return nullptr;
}

kvl::Sound* World::make_bank(kvl::idstring bank, kvl::idstring cue) {
    if (bank.empty() || cue.empty()) {
        kvl::log_err << "Cannot make sound with empty cue." << std::endl;
        return nullptr;
    }
    if (!_device->sound_banks().find(bank)) {
        kvl::log_err << "[OpenAL] Cannot find sound bank " << bank << std::endl;
        return nullptr;
    }
    SoundDefinition* definition = find_definition(bank, cue);
    return definition ? new SoundObject(this, bank, cue, definition) : nullptr;
}

kvl::Sound* World::make(kvl::idstring cue) {
    if (cue.empty()) {
        kvl::log_err << "Cannot make sound with empty cue." << std::endl;
        return nullptr;
    }
    SoundDefinition* definition = find_definition(kvl::idstring(), cue);
    return definition ? new SoundObject(this, kvl::idstring(), cue, definition) : nullptr;
}

bool World::in_range(SoundObject& sound, const SoundDefinition& definition) {
    const bool heard = sound.is_positioned() && _listeners.has_listeners();
    const float d = heard ? distance(sound) : std::numeric_limits<float>::max();
    return definition.source.attenuation == SourceSettings::ATTENUATION_NONE ||
           d <= 100.0f * definition.source.zero_distance || definition.is_looping();
}

kvl::SoundInstance* World::play(SoundObject* sound, PlayOptions& options) {
    return play(sound, sound->definition(), options);
}

kvl::SoundInstance* World::play(SoundObject* sound, SoundDefinition* definition, PlayOptions& options) {
    if (definition && in_range(*sound, *definition)) {
        if (Source* source = allocate_source(sound, definition, nullptr, options.steal_by_distance))
            if (kvl::SoundInstance* started = start_instance(sound, definition, source, options)) return started;
    }
    if (kvl::SoundInstance* partner = options.crossfade_with.get()) partner->stop();
    return nullptr;
}

kvl::SoundInstance* World::start_instance(SoundObject* sound, SoundDefinition* definition, Source* source,
                                          const PlayOptions& options) {
    Instance* made = create_instance(this, sound, definition, definition, source, options);
    if (!made) return nullptr;
    register_instance(sound, made, definition->category, definition, definition);
    return made;
}

void World::register_instance(kvl::Sound* sound, kvl::SoundInstance* instance, kvl::idstring category,
                              const SoundDefinition* played, const SoundDefinition* owner) {
    KVL_CHECK_MSG(_instance_map.count(instance) == 0, "Duplicate instance id");
    _instance_map[instance] = instance;
    _instances_by_sound.emplace(sound, instance);
    _instance_records[instance] = InstanceRecord{category, played};
    auto* object = dynamic_cast<SoundObject*>(sound);
    if (object && owner && !owner->echo.empty() && _listeners.has_listeners()) place_echo(*object, instance, *owner);
}

kvl::SoundInstance* World::instance_at(const SoundDefinition* played, const kvl::Vector3& point) const {
    for (const auto& [sound, instance] : _instances_by_sound) {
        if (_instance_records.at(instance).played != played || !sound->is_positioned()) continue;
        if (sound->transform().translation() == point) return instance;
    }
    return nullptr;
}

bool World::uses_wave(const Wave& wave) const {
    for (const auto& [instance, same] : _instance_map) {
        const auto* user = dynamic_cast<const WorldInstance*>(instance);
        if (user && user->uses_wave(wave)) return true;
    }
    return false;
}

void World::pause_instance(kvl::SoundInstance* instance) {
    if (is_registered(instance)) instance->pause();
}

void World::unpause_instance(kvl::SoundInstance* instance) {
    if (is_registered(instance)) instance->unpause();
}

void World::set_instance_loop(kvl::SoundInstance* instance, bool looping) {
    if (is_registered(instance)) instance->loop(looping);
}

void World::set_instance_control(kvl::SoundInstance* instance, kvl::idstring control, float value) {
    if (is_registered(instance)) instance->set_control(control, value);
}

kvl::Sound* World::sound_of_instance(kvl::SoundInstance* instance) {
    if (!_instance_map.count(instance)) return nullptr;
    for (const auto& [sound, each] : _instances_by_sound)
        if (each == instance) return sound;
    return nullptr;
}

void World::stop_sound(kvl::Sound* sound) {
    auto [first, last] = _instances_by_sound.equal_range(sound);
    std::vector<kvl::SoundInstance*> stopping;
    for (auto it = first; it != last; ++it) {
        _instance_map.erase(it->second);
        _instance_records.erase(it->second);
        _dying.push_back(it->second);
        stopping.push_back(it->second);
    }
    _instances_by_sound.erase(first, last);
    for (kvl::SoundInstance* instance : stopping) delete_instance(instance);
    remove_ambient(sound);
}

void World::remove_instance(kvl::SoundInstance* instance) {
    _instance_map.erase(instance);
    _instance_records.erase(instance);
    for (auto it = _instances_by_sound.begin(); it != _instances_by_sound.end(); ++it) {
        if (it->second != instance) continue;
        _instances_by_sound.erase(it);
        break;
    }
    _dying.push_back(instance);
    delete_instance(instance);
}

void World::delete_instance(kvl::SoundInstance* instance) {
    if (_instance_script_calls > 0)
        _deferred_deletions.push_back(instance);
    else
        delete instance;
}

void World::end_instance_script_call() { --_instance_script_calls; }

void World::flush_deferred_deletions() {
    if (_instance_script_calls > 0) return;
    std::vector<kvl::SoundInstance*> deleting;
    deleting.swap(_deferred_deletions);
    for (kvl::SoundInstance* instance : deleting) delete instance;
}

void World::visit_instances(kvl::Sound* sound, const std::function<void(kvl::SoundInstance&)>& visit) {
    auto [first, last] = _instances_by_sound.equal_range(sound);
    for (auto it = first; it != last; ++it) visit(*it->second);
}

void World::pause(kvl::Sound* sound) {
    visit_instances(sound, [](kvl::SoundInstance& instance) { instance.pause(); });
}

void World::unpause(kvl::Sound* sound) {
    visit_instances(sound, [](kvl::SoundInstance& instance) { instance.unpause(); });
}

void World::loop(kvl::Sound* sound, bool looping) {
    visit_instances(sound, [looping](kvl::SoundInstance& instance) { instance.loop(looping); });
}

void World::set_control(kvl::Sound* sound, kvl::idstring control, float value) {
    visit_instances(sound, [control, value](kvl::SoundInstance& instance) { instance.set_control(control, value); });
}

void World::switch_sound(kvl::Sound* sound, kvl::Sound* to) {
    visit_instances(sound, [to](kvl::SoundInstance& instance) { instance.switch_sound(to); });
}

kvl::SoundInstance* World::first_instance(kvl::Sound* sound) const {
    auto it = _instances_by_sound.find(sound);
    return it != _instances_by_sound.end() ? it->second : nullptr;
}

void World::pause_category(kvl::idstring category) {
    for (const auto& [instance, record] : _instance_records)
        if (record.category == category) instance->pause();
}

void World::unpause_category(kvl::idstring category) {
    for (const auto& [instance, record] : _instance_records)
        if (record.category == category) instance->unpause();
}

void World::collect_looping_sounds(std::vector<kvl::Sound*>& out) {
    auto add = [&out](kvl::Sound* sound) {
        if (std::find(out.begin(), out.end(), sound) == out.end()) out.push_back(sound);
    };
    for (const auto& entry : _ambient) add(entry->sound_object());
    // The played definition's own flag, not the looping of its variations.
    for (const auto& [sound, instance] : _instances_by_sound) {
        const InstanceRecord& record = _instance_records.at(instance);
        if (record.played && record.played->loop) add(sound);
    }
}

void World::set_falloff(float exponent, float scale) {
    _falloff_exponent = exponent;
    _falloff_scale = scale;
}

float World::falloff(float x) const {
    return std::clamp(std::pow(x, _falloff_exponent) * _falloff_scale, 0.0f, 1.0f);
}

void World::set_environment(kvl::idstring name) { _device->environments().select(name); }
void World::set_environment_blend(kvl::idstring a, kvl::idstring b, float factor) {
    _device->environments().set_environment_blend(a, b, factor);
}
void World::blend_environment(kvl::idstring name, float time) {
    _device->environments().blend_environment(name, time);
}
int32_t World::num_environments() { return _device->environments().count(); }
kvl::idstring World::environment_name(int32_t index) { return _device->environments().name(index); }
float World::environment_parameter(kvl::idstring environment, kvl::idstring parameter) {
    return _device->environments().environment_parameter(environment, parameter);
}

} // namespace openal
