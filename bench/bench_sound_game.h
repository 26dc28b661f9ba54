#pragma once
// A game for sound benchmarks: a temporary root with the sound configuration
// and settings, the project database naming the configuration (add more
// entries, then open), and OpenAL Soft's loopback device as the backend.
#include "openal/audio/ogg_file_info.h"
#include "openal/device/al_backend.h"
#include "openal/device/device.h"
#include "openal/device/device_info.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "../engine/openal/tests/support/wav_writer.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bench_sound {

// OpenAL Soft's loopback device with room for 256 mono sources: the
// contexts it makes by default may give fewer than a busy world asks for.
class ManySourcesBackend : public openal::AlBackend {
public:
    ManySourcesBackend() {
        for (const ALCint* at = _loopback->context_attributes(); at && *at; ++at) _attributes.push_back(*at);
        _attributes.insert(_attributes.end(), {ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 4, 0});
    }
    ALCdevice* open_device(const char* name) override { return _loopback->open_device(name); }
    const ALCint* context_attributes() const override { return _attributes.data(); }

private:
    std::unique_ptr<openal::AlBackend> _loopback = openal::make_loopback_backend();
    std::vector<ALCint> _attributes;
};

class SoundBenchGame {
public:
    explicit SoundBenchGame(const std::string& prefix, int32_t voices = 64) {
        namespace fs = std::filesystem;
        root = fs::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
        fs::create_directories(root / "db/sound");
        fs::create_directories(root / "data/settings");
        std::ofstream(root / "db/sound/sound_config.xml")
            << R"(<sound_config><devices><device name="OpenAL Soft" min_voices="8" max_voices=")" << voices
            << R"("/></devices></sound_config>)";
        // A quality of that many voices: the device takes them all, past the
        // 128 sources its probe stops at.
        std::ofstream(root / "data/settings/sound_settings.xml")
            << R"(<sound_settings><quality_settings><quality name="bench" min_voices="0" max_voices=")" << voices
            << R"("/></quality_settings></sound_settings>)";
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root.string() + "/"));
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        add_entry("sound_config", "sound_config", "db/sound/sound_config.xml");
    }
    ~SoundBenchGame() {
        device.reset();
        delete kvl::Singleton<openal::OggFileInfo>::instance();
        delete kvl::Singleton<openal::DeviceInfo>::instance();
        openal::set_al_backend(nullptr);
        database.reset();
        files.reset();
        std::filesystem::remove_all(root);
    }
    SoundBenchGame(const SoundBenchGame&) = delete;
    SoundBenchGame& operator=(const SoundBenchGame&) = delete;

    void add_entry(const char* type, const std::string& name, const std::string& path) {
        database->add(kvl::DatabaseEntry(kvl::idstring(type), kvl::idstring(name.c_str()), {}, kvl::idstring("xml"),
                                         path),
                      false, true);
    }
    // A file of the game, and the wave, wave-bank and sound-bank entries
    // that name their files under "db/".
    void write(const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }
    void add_wave(const std::string& name, const char* extension, const std::string& bytes) {
        const std::string path = "db/sounds/" + name + "." + extension;
        write(path, bytes);
        database->add(kvl::DatabaseEntry(kvl::idstring("wave"), kvl::idstring(name.c_str()), {},
                                         kvl::idstring(extension), path),
                      false, true);
    }
    void add_wavebank(const std::string& name, const std::string& xml) {
        write("db/wavebanks/" + name + ".xml", xml);
        add_entry("wavebank", name, "db/wavebanks/" + name + ".xml");
    }
    void add_soundbank(const std::string& name, const std::string& xml) {
        write("db/soundbanks/" + name + ".xml", xml);
        add_entry("soundbank", name, "db/soundbanks/" + name + ".xml");
    }

    // The database as the device reads it, the player's settings and the
    // Ogg information table of the game's Ogg waves.
    void open() {
        database->set_readonly(true);
        openal::set_al_backend(std::make_unique<ManySourcesBackend>());
        openal::DeviceInfo::instance()->load_settings();
        const std::vector<uint8_t> table = openal::compile_ogg_info(false);
        std::string table_path = kvl::inplace::blob_file_name(openal::OggFileInfo::TABLE_FILE, 0);
        std::replace(table_path.begin(), table_path.end(), '\\', '/');
        write(table_path, std::string(table.begin(), table.end()));
        new openal::OggFileInfo();
    }

    std::filesystem::path root;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::MainDatabase> database;
    std::unique_ptr<openal::Device> device;
};

// A world frame's clocks: the timers the world and its instances read move
// by the step.
inline void advance_clocks(float step) {
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    timers.wall_running().advance(step);
    timers.animation_root().advance(step);
    timers.main().advance(step);
}

// A busy sound world: voices voices on the loopback device, all taken by
// looping tones played on some of 500 objects that circle a listener in the
// middle of their grid, fast enough that every frame moves each past the
// 10 cm at which a voice's position is sent again. "lead" outranks the
// tones (of which there may be 1000), "weak" ranks below them; "ambient"
// starts near the listener; "blips" is a looping sequence of short tones
// with waits between them.
struct BusyWorldGame : SoundBenchGame {
    static constexpr int OBJECTS = 500;
    static constexpr float STEP = 1.0f / 60.0f;

    BusyWorldGame(const std::string& prefix, int32_t voices) : SoundBenchGame(prefix, voices) {
        add_wave("tone", "wav", wav_tone(48000));
        add_wave("blip", "wav", wav_tone(4800));
        add_wavebank("busy", R"(<wavebank><wave name="tone"/><wave name="blip"/></wavebank>)");
        add_soundbank("busy", R"(<soundbank default_wavebank="busy">
            <sound name="hum" wave="tone" loop="true" zero_distance="50" priority="1" reverb="-60" )"
                                R"(max_instances_soft="1000" max_instances_hard="1000"/>
            <sound name="lead" wave="tone" loop="true" zero_distance="50" priority="5" reverb="-60"/>
            <sound name="weak" wave="tone" loop="true" zero_distance="50" priority="0" reverb="-60"/>
            <sound name="ambient" wave="tone" loop="true" zero_distance="10" ambient="true" priority="1"/>
            <sound name="blip" wave="blip" zero_distance="50" priority="1" reverb="-60"/>
            <sound name="blips" loop="true"><sequence><sound name="blip"/><wait min="0.1" max="0.3"/></sequence></sound>
        </soundbank>)");
        open();
        device = std::make_unique<openal::Device>();
        world = std::make_unique<openal::World>(device.get(), nullptr);
        world->take_voices(voices);
        ear.set_position({0, 0, 0});
        ear.update_world_transform();
        world->add_listener(&ear, nullptr, nullptr);
        for (int i = 0; i < OBJECTS; ++i) objects.push_back(make("hum"));
        move(0.0f);
    }
    ~BusyWorldGame() {
        objects.clear();
        world.reset();
    }

    std::unique_ptr<openal::SoundObject> make(const char* cue) {
        return std::unique_ptr<openal::SoundObject>(static_cast<openal::SoundObject*>(world->make(kvl::idstring(cue))));
    }
    // Each object on its own circle of 4 m around its grid point.
    static kvl::Vector3 place(int i, float time) {
        const float angle = time * 2.0f + float(i);
        return {float(i % 25 - 12) * 300.0f + 400.0f * std::cos(angle),
                float(i / 25 - 10) * 300.0f + 400.0f * std::sin(angle), 0.0f};
    }
    void move(float time) {
        for (int i = 0; i < OBJECTS; ++i) objects[size_t(i)]->set_position(place(i, time));
    }
    // The first count objects play their looping tone.
    void play_tones(int count) {
        for (int i = 0; i < count; ++i) objects[size_t(i)]->play(nullptr, 1, 0);
    }
    // One whole frame as the application runs it: the objects move, the
    // device and then the world update.
    void frame() {
        time += STEP;
        move(time);
        advance_clocks(STEP);
        device->update(STEP);
        world->update(STEP);
    }

    static std::string wav_tone(size_t samples) {
        return openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, samples));
    }

    std::unique_ptr<openal::World> world;
    kvl::Object3D ear;
    std::vector<std::unique_ptr<openal::SoundObject>> objects;
    float time = 0.0f;
};

// One frame of the mix at 48 kHz and 60 frames a second (stereo floats).
inline void render_frame(ALCdevice* device, std::vector<float>& mix) {
    static const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(device, "alcRenderSamplesSOFT"));
    mix.resize(800 * 2);
    render(device, mix.data(), 800);
}

// What the driver sends a voice whose object moved, for each source:
// metres relative to the listener, the composed gain and pitch, then its
// state read back.
inline void send_voice_frame(const std::vector<ALuint>& sources, float time) {
    ALint stopped = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const float angle = time * 2.0f + float(i);
        alSource3f(sources[i], AL_POSITION, 4.0f * std::cos(angle), 4.0f * std::sin(angle), 0.0f);
        alSourcef(sources[i], AL_GAIN, 0.5f + 0.25f * std::sin(angle));
        alSourcef(sources[i], AL_PITCH, 1.0f + 0.01f * std::cos(angle));
        ALint state = 0;
        alGetSourcei(sources[i], AL_SOURCE_STATE, &state);
        stopped += state != AL_PLAYING;
    }
    benchmark::DoNotOptimize(stopped);
}

// The floor of every frame: OpenAL Soft's own mixing of voices sources
// looping the buffer, on the device's context, with no engine in between.
// It also runs the bare loop of AL calls a frame of the driver makes per
// voice (position, gain, pitch, state), beside the engine's own frame.
class BareVoices {
public:
    BareVoices(ALuint buffer, int voices) : _sources(size_t(voices)) {
        alGenSources(voices, _sources.data());
        for (ALuint source : _sources) {
            alSourcei(source, AL_BUFFER, ALint(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcePlay(source);
        }
    }
    ~BareVoices() {
        alSourceStopv(ALsizei(_sources.size()), _sources.data());
        alDeleteSources(ALsizei(_sources.size()), _sources.data());
    }
    BareVoices(const BareVoices&) = delete;
    BareVoices& operator=(const BareVoices&) = delete;

    bool playing() const { return !_sources.empty() && alGetError() == AL_NO_ERROR; }
    void send_frame(float time) { send_voice_frame(_sources, time); }

private:
    std::vector<ALuint> _sources;
};

// A tone buffer of its own for the bare voices.
inline ALuint tone_buffer() {
    std::vector<int16_t> samples(48000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 48000.0));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), ALsizei(samples.size() * 2), 48000);
    return buffer;
}

} // namespace bench_sound
