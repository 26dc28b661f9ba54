#include "openal/device/device.h"

#include "openal/device/al_backend.h"
#include "openal/device/conversions.h"
#include "openal/device/device_info.h"
#include "openal/device/efx.h"
#include "openal/source/source.h"
#include "openal/world/world.h"

#include "korvelx/utility/memory/memory_budgets.h"

#include <algorithm>

namespace openal {

namespace {

int32_t published_mono_ima4_format = 0;
int32_t published_stereo_ima4_format = 0;

// The wave cache's budget in megabytes when the budgets were not read.
constexpr int32_t default_sound_cache_megabytes = 10;

} // namespace

int32_t mono_ima4_format() { return published_mono_ima4_format; }
int32_t stereo_ima4_format() { return published_stereo_ima4_format; }

Device::Device() {
    kvl::Singleton<Device>::register_instance(this);
    const DeviceSettings settings = DeviceInfo::instance()->current_settings();
    _renderer = settings.renderer;
    _voices = settings.voices;
    _effects_requested = settings.effects;
    _mono_ima4_format = settings.mono_ima4_format;
    _stereo_ima4_format = settings.stereo_ima4_format;
    _stereo_gain_workaround = settings.stereo_gain_workaround;
    _mono_2d_adjust = settings.mono_2d_adjust;
    if (!open()) {
        _enabled = false;
        return;
    }
    create_reverb();
    fill_pool();
    create_components();
    try {
        load_config();
    } catch (...) {
        // No destructor runs for a constructor that throws.
        close();
        throw;
    }
}

bool Device::open() {
    AlBackend& backend = al_backend();
    _al_device = backend.open_device(_renderer.empty() ? nullptr : _renderer.c_str());
    if (!_al_device) return false;
    alcGetError(_al_device);
    _context = alcCreateContext(_al_device, backend.context_attributes());
    if (!_context) return false;
    alcMakeContextCurrent(_context);
    alcProcessContext(_context);
    if (alcGetError(_al_device) != ALC_NO_ERROR) return false;

    _efx_active = _effects_requested && backend.extension_present(_al_device, "ALC_EXT_EFX");
    if (_efx_active && !efx::resolve_entry_points()) _efx_active = false;

    published_mono_ima4_format = _mono_ima4_format;
    published_stereo_ima4_format = _stereo_ima4_format;

    alGetError();
    alcGetError(_al_device);
    // The engine attenuates by distance itself.
    alDistanceModel(AL_NONE);
    return alGetError() == AL_NO_ERROR;
}

void Device::create_reverb() {
    if (!_efx_active) return;
    alGetError();
    efx::alGenAuxiliaryEffectSlots(1, &_effect_slot);
    if (alGetError() != AL_NO_ERROR) {
        _efx_active = false;
        return;
    }
    _slot_made = true;
    efx::alGenEffects(1, &_effect);
    if (alGetError() != AL_NO_ERROR) {
        _efx_active = false;
        return;
    }
    _effect_made = true;
    efx::alEffecti(_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    if (alGetError() != AL_NO_ERROR) {
        _efx_active = false;
        return;
    }
    efx::alAuxiliaryEffectSloti(_effect_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(_effect));
}

void Device::fill_pool() {
    while (static_cast<int32_t>(_free_sources.size()) < _voices) {
        auto source = std::make_unique<Source>();
        if (!source->valid()) break;
        _free_sources.push_back(source.get());
        _all_sources.push_back(std::move(source));
    }
}

void Device::create_components() {
    _wave_banks = std::make_unique<WaveBankList>();
    _wave_cache = std::make_unique<WaveCache>();
    _sound_banks = std::make_unique<SoundBankList>();
    _categories = std::make_unique<CategoryTable>();
    _environments = std::make_unique<EnvironmentList>();
    _groups = std::make_unique<SoundGroupTable>();
    _occlusion = std::make_unique<OcclusionSettings>();
    _occlusion->max_attenuation = 1.0f - decibels_to_gain(-30.0f);
    _occlusion->max_lf_attenuation = 1.0f - decibels_to_gain(-15.0f);
    const int32_t megabytes = kvl::MemoryBudgets::is_loaded() ? kvl::MemoryBudgets::get().sound_cache_limit
                                                              : default_sound_cache_megabytes;
    _wave_cache->set_budget(static_cast<int64_t>(static_cast<uint32_t>(megabytes)) << 20);
}

Device::~Device() { close(); }

void Device::close() {
    // Everything made on the context goes while the context is current.
    if (_context) alcMakeContextCurrent(_context);
    _free_sources.clear();
    _all_sources.clear();
    if (_efx_active || _effect_made || _slot_made) {
        if (_slot_made && efx::alAuxiliaryEffectSloti)
            efx::alAuxiliaryEffectSloti(_effect_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        if (_effect_made && efx::alDeleteEffects) efx::alDeleteEffects(1, &_effect);
        if (_slot_made && efx::alDeleteAuxiliaryEffectSlots) efx::alDeleteAuxiliaryEffectSlots(1, &_effect_slot);
    }
    _occlusion.reset();
    _groups.reset();
    _environments.reset();
    _categories.reset();
    _sound_banks.reset();
    // Waves leave the cache as they go.
    _wave_banks.reset();
    _wave_cache.reset();
    alcMakeContextCurrent(nullptr);
    if (_context) alcDestroyContext(_context);
    if (_al_device) alcCloseDevice(_al_device);
    _context = nullptr;
    _al_device = nullptr;
    _effect_made = _slot_made = false;
    _worlds.clear();
}

std::vector<Source*> Device::take_sources(int32_t count) {
    std::vector<Source*> taken;
    while (count-- > 0 && !_free_sources.empty()) {
        taken.push_back(_free_sources.back());
        _free_sources.pop_back();
    }
    return taken;
}

void Device::return_sources(const std::vector<Source*>& sources) {
    _free_sources.insert(_free_sources.end(), sources.begin(), sources.end());
}

bool Device::is_wave_playing(const Wave* wave) const {
    return wave &&
           std::any_of(_worlds.begin(), _worlds.end(), [wave](const World* world) { return world->uses_wave(*wave); });
}

void Device::update(float dt) {
    if (!_enabled) return;
    _environments->update(dt, _efx_active, _effect, _effect_slot);
    _wave_cache->update();
}

uint64_t Device::memory_usage() { return _wave_banks ? _wave_banks->memory_usage() : 0; }

kvl::SoundBank* Device::find_soundbank(kvl::idstring name) {
    return _sound_banks ? _sound_banks->find(name) : nullptr;
}

kvl::ScriptRef Device::soundbank_names(lua_State* L) {
    std::vector<kvl::idstring> names;
    if (_sound_banks)
        for (const auto& bank : _sound_banks->banks()) names.push_back(bank->name());
    return kvl::ScriptRef(L, names);
}

kvl::ScriptRef Device::sound_names(kvl::idstring bank, lua_State* L) {
    std::vector<kvl::idstring> names;
    if (const SoundBank* found = _sound_banks ? _sound_banks->find(bank) : nullptr)
        for (const auto& [name, sound] : found->sounds()) names.push_back(name);
    return kvl::ScriptRef(L, names);
}

bool Device::has_sound(kvl::idstring bank, kvl::idstring sound) {
    const SoundBank* found = _sound_banks ? _sound_banks->find(bank) : nullptr;
    return found && found->find_sound(sound);
}

bool Device::find_sound(kvl::idstring name) {
    if (!_sound_banks) return false;
    for (const auto& bank : _sound_banks->banks())
        if (bank->find_sound(name)) return true;
    return false;
}

int32_t Device::soundbank_index(kvl::idstring name) {
    if (!_sound_banks) return -1;
    const auto& banks = _sound_banks->banks();
    for (size_t i = 0; i < banks.size(); ++i)
        if (banks[i]->name() == name) return static_cast<int32_t>(i);
    return -1;
}

kvl::idstring Device::soundbank_name(int32_t index) {
    if (!_sound_banks || index < 0 || index >= static_cast<int32_t>(_sound_banks->banks().size()))
        return kvl::idstring();
    return _sound_banks->banks()[static_cast<size_t>(index)]->name();
}

int32_t Device::sound_index(kvl::idstring name) {
    if (!_sound_banks) return -1;
    const std::vector<kvl::idstring>& names = _sound_banks->names();
    const auto found = std::lower_bound(names.begin(), names.end(), name, kvl::IdstringTextLess());
    return found != names.end() && *found == name ? static_cast<int32_t>(found - names.begin()) : -1;
}

kvl::idstring Device::sound_name(int32_t index) {
    if (!_sound_banks || index < 0 || index >= static_cast<int32_t>(_sound_banks->names().size()))
        return kvl::idstring();
    return _sound_banks->names()[static_cast<size_t>(index)];
}

} // namespace openal
