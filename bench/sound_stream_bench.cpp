// Ogg streams decoded block by block beside vorbisfile's own ov_read of the
// same file, and a resident WAV load beside a plain read and alBufferData.
#include "openal/audio/ogg_file_info.h"
#include "openal/audio/ogg_stream.h"
#include "openal/banks/wave.h"
#include "openal/device/al_backend.h"

#include "../engine/openal/tests/support/ogg_writer.h"
#include "../engine/openal/tests/support/wav_writer.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A game folder with one Ogg wave and one WAV wave of the same stereo tone,
// its database and Ogg table, and a loopback OpenAL context.
struct SoundBenchGame {
    SoundBenchGame() {
        const int seconds = std::getenv("KVL_BENCH_SMOKE") ? 1 : 10;
        root = fs::temp_directory_path() / ("kvl_sound_bench_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "db/sounds");
        ogg = openal_test::encode_ogg_tone(2, 48000, int64_t{48000} * seconds);
        std::ofstream(root / "db/sounds/song.ogg", std::ios::binary) << ogg;
        std::ofstream(root / "db/sounds/tone.wav", std::ios::binary)
            << openal_test::pcm_wav(2, 48000, openal_test::tone(2, 48000, size_t(48000) * size_t(seconds)));
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root.string() + "/"));
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        database->add(kvl::DatabaseEntry(kvl::idstring("wave"), kvl::idstring("song"), {}, kvl::idstring("ogg"),
                                         "db/sounds/song.ogg"),
                      false, true);
        database->add(kvl::DatabaseEntry(kvl::idstring("wave"), kvl::idstring("tone"), {}, kvl::idstring("wav"),
                                         "db/sounds/tone.wav"),
                      false, true);
        database->set_readonly(true);
        const std::vector<uint8_t> table = openal::compile_ogg_info(false);
        std::string table_path = kvl::inplace::blob_file_name(openal::OggFileInfo::TABLE_FILE, 0);
        std::replace(table_path.begin(), table_path.end(), '\\', '/');
        fs::create_directories((root / table_path).parent_path());
        std::ofstream(root / table_path, std::ios::binary).write(reinterpret_cast<const char*>(table.data()),
                                                                 static_cast<std::streamsize>(table.size()));
        info = std::make_unique<openal::OggFileInfo>();
        backend = openal::make_loopback_backend();
        device = backend->open_device(nullptr);
        context = device ? alcCreateContext(device, backend->context_attributes()) : nullptr;
        if (context) alcMakeContextCurrent(context);
    }
    ~SoundBenchGame() {
        alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
        info.reset();
        database.reset();
        files.reset();
        fs::remove_all(root);
    }

    fs::path root;
    std::string ogg;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::MainDatabase> database;
    std::unique_ptr<openal::OggFileInfo> info;
    std::unique_ptr<openal::AlBackend> backend;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

SoundBenchGame& sound_game() {
    static SoundBenchGame game;
    return game;
}

void BM_OggStreamDecode(benchmark::State& state) {
    SoundBenchGame& game = sound_game();
    if (!game.context) {
        state.SkipWithError("no loopback device");
        return;
    }
    // A long frame: the budget then lets each call decode its block whole.
    kvl::TimerManager::instance()->main().advance(1.0f);
    for (auto _ : state) {
        openal::OggStream stream("db/sounds/song.ogg", kvl::idstring("song"), kvl::idstring("bench"));
        stream.acquire();
        for (int32_t i = 0; i < stream.block_count(); ++i) {
            stream.acquire_buffer(i);
            while (!stream.is_buffer_ready(i)) kvl::FileRequestManager::instance()->flush();
            benchmark::DoNotOptimize(stream.buffer(i));
            stream.release_buffer(i);
        }
        stream.release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(game.ogg.size()));
}
BENCHMARK(BM_OggStreamDecode)->Unit(benchmark::kMillisecond);

void BM_RawOvRead(benchmark::State& state) {
    SoundBenchGame& game = sound_game();
    const std::string path = (game.root / "db/sounds/song.ogg").string();
    std::vector<char> block(32768);
    for (auto _ : state) {
        OggVorbis_File vorbis;
        if (ov_fopen(path.c_str(), &vorbis) != 0) {
            state.SkipWithError("ov_fopen failed");
            return;
        }
        int bitstream = 0;
        long total = 0;
        for (long got; (got = ov_read(&vorbis, block.data(), int(block.size()), 0, 2, 1, &bitstream)) > 0;)
            total += got;
        benchmark::DoNotOptimize(total);
        ov_clear(&vorbis);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(game.ogg.size()));
}
BENCHMARK(BM_RawOvRead)->Unit(benchmark::kMillisecond);

void BM_ResidentWaveLoad(benchmark::State& state) {
    SoundBenchGame& game = sound_game();
    if (!game.context) {
        state.SkipWithError("no loopback device");
        return;
    }
    kvl::Node node;
    node.set_name(kvl::idstring("wave"));
    node.set_parameter(kvl::idstring("name"), "tone");
    node.set_parameter(kvl::idstring("resident_win32"), "true");
    for (auto _ : state) {
        openal::Wave wave(nullptr);
        wave.read(node);
        if (!wave.has_buffer()) {
            state.SkipWithError("the wave did not load");
            return;
        }
    }
}
BENCHMARK(BM_ResidentWaveLoad)->Unit(benchmark::kMillisecond);

void BM_ReadAndBufferData(benchmark::State& state) {
    SoundBenchGame& game = sound_game();
    if (!game.context) {
        state.SkipWithError("no loopback device");
        return;
    }
    const fs::path path = game.root / "db/sounds/tone.wav";
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The tests' writer puts the samples after a 44-byte header.
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO16, bytes.data() + 44, ALsizei(bytes.size() - 44), 48000);
        alDeleteBuffers(1, &buffer);
    }
}
BENCHMARK(BM_ReadAndBufferData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
