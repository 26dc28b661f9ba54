#pragma once
// Device: the sound device over OpenAL with EFX. It owns the OpenAL device and
// context, the EFX reverb effect and the slot every source sends to, the pool
// of sources (the voices) and the tables the sound configuration fills.
// Scripts see it as "Device", a class with the standard keys only.
#include "openal/banks/environment_list.h"
#include "openal/banks/sound_bank_list.h"
#include "openal/banks/sound_group.h"
#include "openal/banks/wave_bank_list.h"
#include "openal/banks/wave_cache.h"
#include "openal/world/category.h"
#include "openal/world/occlusion_settings.h"

#include "korvelx/media/sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <memory>
#include <vector>

namespace openal {

class Source;
class Wave;
class World;

class Device : public kvl::ScriptReference<Device, kvl::SoundDevice>, public kvl::Singleton<Device> {
public:
    static constexpr uint32_t TYPE_ID = 0x38FF8780;
    static constexpr const char* TYPE_NAME = "Device";

    // Opens the renderer that the device information chose. Never throws for
    // a missing sound card: enabled() is then false and the caller decides.
    Device();
    ~Device() override;

    static Device* instance() { return kvl::Singleton<Device>::instance(); }

    void set_enabled(bool enabled) override { _enabled = enabled; }
    bool enabled() const { return _enabled; }

    kvl::SoundBank* find_soundbank(kvl::idstring name) override;
    kvl::ScriptRef soundbank_names(lua_State* L) override;
    kvl::ScriptRef sound_names(kvl::idstring bank, lua_State* L) override;
    bool has_sound(kvl::idstring bank, kvl::idstring sound) override;
    bool find_sound(kvl::idstring name) override;
    int32_t soundbank_index(kvl::idstring name) override;
    kvl::idstring soundbank_name(int32_t index) override;
    int32_t sound_index(kvl::idstring name) override;
    kvl::idstring sound_name(int32_t index) override;
    uint64_t memory_usage() override;
    void update(float dt) override;
    void hook(void*) override {}

    // Up to count sources from the back of the pool (fewer when it runs out).
    std::vector<Source*> take_sources(int32_t count);
    void return_sources(const std::vector<Source*>& sources);
    bool is_wave_playing(const Wave* wave) const;

    // Reads the sound configuration entry: groups, master, echo, occlusion,
    // environments, then the banks.
    void load_config();

    kvl::idstring renderer() const { return _renderer; }
    int32_t voices() const { return _voices; }
    size_t free_source_count() const { return _free_sources.size(); }
    bool efx_active() const { return _efx_active; }
    ALuint effect() const { return _effect; }
    ALuint effect_slot() const { return _effect_slot; }
    int32_t max_auxiliary_sends() const { return _max_auxiliary_sends; }
    int32_t mono_ima4_format() const { return _mono_ima4_format; }
    int32_t stereo_ima4_format() const { return _stereo_ima4_format; }
    bool stereo_gain_workaround() const { return _stereo_gain_workaround; }
    float mono_2d_adjust() const { return _mono_2d_adjust; }
    float master_gain() const { return _master_gain; }
    float master_pitch() const { return _master_pitch; }
    bool muted() const { return _muted; }
    void set_muted(bool muted) { _muted = muted; }
    bool overriding_music() const { return _overriding_music; }

    float last_echo_time() const { return _last_echo_time; }
    void set_last_echo_time(float time) { _last_echo_time = time; }
    float quiet_time_before_move() const { return _quiet_time_before_move; }
    float echo_angle() const { return _echo_angle; }
    void set_echo_angle(float angle) { _echo_angle = angle; }
    float min_echo_angle() const { return _min_echo_angle; }
    float max_echo_angle() const { return _max_echo_angle; }

    SoundGroupTable& groups() { return *_groups; }
    OcclusionSettings& occlusion() { return *_occlusion; }
    CategoryTable& categories() { return *_categories; }
    EnvironmentList& environments() { return *_environments; }
    WaveBankList& wave_banks() { return *_wave_banks; }
    WaveCache& wave_cache() { return *_wave_cache; }
    SoundBankList& sound_banks() { return *_sound_banks; }
    std::vector<World*>& worlds() { return _worlds; }

    ALCdevice* al_device() const { return _al_device; }
    ALCcontext* context() const { return _context; }

private:
    // Steps 4 to 8 of the construction: false leaves the device disabled.
    bool open();
    void create_reverb();
    void fill_pool();
    void create_components();
    // Sources, reverb and components, then the context and the device.
    void close();

    float _last_echo_time = -1000.0f;
    float _quiet_time_before_move = 2.0f;
    float _echo_angle = 0.0f;
    float _min_echo_angle = 0.2617994f;
    float _max_echo_angle = 0.5235988f;
    kvl::idstring _renderer;
    int32_t _voices = 0;
    bool _effects_requested = true;
    int32_t _mono_ima4_format = 0;
    int32_t _stereo_ima4_format = 0;
    bool _stereo_gain_workaround = false;
    float _mono_2d_adjust = 0.0f;

    std::unique_ptr<WaveBankList> _wave_banks;
    std::unique_ptr<WaveCache> _wave_cache;
    std::unique_ptr<SoundBankList> _sound_banks;
    std::unique_ptr<CategoryTable> _categories;
    std::unique_ptr<EnvironmentList> _environments;
    std::unique_ptr<SoundGroupTable> _groups;
    std::unique_ptr<OcclusionSettings> _occlusion;

    ALCcontext* _context = nullptr;
    ALCdevice* _al_device = nullptr;
    bool _efx_active = false;
    int32_t _max_auxiliary_sends = 0;
    ALuint _effect = 0;
    ALuint _effect_slot = 0;
    bool _effect_made = false;
    bool _slot_made = false;
    std::vector<Source*> _free_sources;
    // Every source the pool made, taken or not: the device deletes them.
    std::vector<std::unique_ptr<Source>> _all_sources;
    bool _enabled = true;
    bool _overriding_music = false;
    float _master_gain = 1.0f;
    float _master_pitch = 1.0f;
    bool _muted = false;
    std::vector<World*> _worlds;
};

// The IMA4 format values of the device last made, for the audio-file readers.
int32_t mono_ima4_format();
int32_t stereo_ima4_format();

} // namespace openal
