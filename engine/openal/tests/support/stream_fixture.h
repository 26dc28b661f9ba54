#pragma once
// Streams and wave banks under test: a game whose database holds the wave
// entries a test adds (with their files), the Ogg information table built
// from them, a device on the loopback renderer, and helpers that drive the
// file streamer and the frame timer the way frames do.
#include "correlation.h"
#include "sound_fixture.h"
#include "wav_writer.h"

#include "openal/audio/ogg_file_info.h"
#include "openal/source/source.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <AL/alext.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace openal_test {

// The 16-bit samples vorbisfile decodes from an Ogg file in memory.
inline std::vector<int16_t> vorbis_decode(const std::string& file) {
    struct Reader {
        const std::string* bytes;
        size_t at;
    } reader{&file, 0};
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
        auto& r = *static_cast<Reader*>(source);
        const size_t n = std::min(size * count, r.bytes->size() - r.at) / size;
        std::memcpy(out, r.bytes->data() + r.at, n * size);
        r.at += n * size;
        return n;
    };
    OggVorbis_File vorbis;
    std::vector<int16_t> out;
    if (ov_open_callbacks(&reader, &vorbis, nullptr, 0, callbacks) != 0) return out;
    char chunk[4096];
    int bitstream = 0;
    for (long got; (got = ov_read(&vorbis, chunk, sizeof chunk, 0, 2, 1, &bitstream)) > 0;) {
        const size_t at = out.size();
        out.resize(at + size_t(got) / 2);
        std::memcpy(out.data() + at, chunk, size_t(got) / 2 * 2);
    }
    ov_clear(&vorbis);
    return out;
}

// The disk, but for files that "lose" names: they still exist, and every
// open of them fails the way an unreadable file does.
class LosingFileSystem : public kvl::DiskFileSystem {
public:
    using kvl::DiskFileSystem::DiskFileSystem;
    kvl::Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override {
        for (const std::string& name : lost)
            if (path.find(name) != std::string::npos) return kvl::Archive();
        return kvl::DiskFileSystem::open(path, mode, tag, hint);
    }
    std::vector<std::string> lost;
};

class StreamFixture : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        files.reset();
        auto disk = std::make_unique<LosingFileSystem>(root.string() + "/");
        disk_files = disk.get();
        files = std::make_unique<kvl::VirtualFileSystem>(std::move(disk));
    }
    void TearDown() override {
        device.reset();
        delete kvl::Singleton<openal::OggFileInfo>::instance();
        delete kvl::Singleton<kvl::FileRequestManager>::instance();
        SoundFixture::TearDown();
    }

    void add_entry(const char* type, const std::string& name, const char* extension, const std::string& path) {
        entries.emplace_back(kvl::idstring(type), kvl::idstring(name.c_str()), kvl::DatabaseEntry::Properties{},
                             kvl::idstring(extension), path);
    }
    // A wave entry with its file under "db/sounds/".
    std::string add_wave(const std::string& name, const char* extension, const std::string& bytes) {
        const std::string path = "db/sounds/" + name + "." + extension;
        write(path, bytes);
        add_entry("wave", name, extension, path);
        return path;
    }
    void add_bank(const std::string& name, const std::string& xml) {
        const std::string path = "db/wavebanks/" + name + ".xml";
        write(path, xml);
        add_entry("wavebank", name, "xml", path);
    }

    // The start-up's order: database, settings, Ogg table, device.
    openal::Device& start(const char* sound_config = plain_sound_config) {
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        database->add(kvl::DatabaseEntry(kvl::idstring("sound_config"), kvl::idstring("sound_config"), {},
                                         kvl::idstring("xml"), "db/sound/sound_config.xml"),
                      false, true);
        write("db/sound/sound_config.xml", sound_config);
        for (const kvl::DatabaseEntry& entry : entries) database->add(entry, false, true);
        database->set_readonly(true);
        write_settings("<sound_settings/>");
        info().load_settings();
        const std::vector<uint8_t> table = openal::compile_ogg_info(false);
        std::string table_path = kvl::inplace::blob_file_name(openal::OggFileInfo::TABLE_FILE, 0);
        std::replace(table_path.begin(), table_path.end(), '\\', '/');
        write(table_path, std::string(table.begin(), table.end()));
        new openal::OggFileInfo();
        device = std::make_unique<openal::Device>();
        return *device;
    }

    // One frame of the streamer: every queued read is served and delivered.
    static void pump() { kvl::FileRequestManager::instance()->flush(); }
    // One frame of time: the decode budget follows the frame step.
    static void frame(float seconds = 1.0f / 60.0f) {
        kvl::TimerManager::instance()->main().advance(seconds);
        pump();
    }

    // Renders frames of the device's mix (stereo floats).
    std::vector<float> render(size_t frames) {
        const auto render_samples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(device->al_device(), "alcRenderSamplesSOFT"));
        std::vector<float> out(frames * 2);
        if (render_samples) render_samples(device->al_device(), out.data(), static_cast<ALCsizei>(frames));
        return out;
    }
    // Plays the buffers queued on one relative source; the left channel of
    // frames rendered frames.
    std::vector<double> play_queue(const std::vector<ALuint>& buffers, size_t frames) {
        std::vector<openal::Source*> taken = device->take_sources(1);
        std::vector<double> left(frames);
        if (taken.size() != 1) return left;
        const ALuint source = taken.front()->name();
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourceQueueBuffers(source, static_cast<ALsizei>(buffers.size()), buffers.data());
        alSourcePlay(source);
        const std::vector<float> mix = render(frames);
        for (size_t i = 0; i < frames; ++i) left[i] = mix[2 * i];
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        device->return_sources(taken);
        return left;
    }

    std::vector<kvl::DatabaseEntry> entries;
    LosingFileSystem* disk_files = nullptr;
};

} // namespace openal_test
