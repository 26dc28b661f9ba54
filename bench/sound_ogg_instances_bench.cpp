// Eight streamed Ogg instances a frame beside vorbisfile's raw ov_read of
// the same amount. Each instance plays its own wave: an Ogg wave is one
// stream, which plays for one instance at a time (a second instance of the
// same wave fails its queue with "[OpenAL] Error in queue"). The world's
// frame (device and world update, then OpenAL Soft mixing one frame of
// 800 samples) and eight ov_read calls of one frame's samples each are
// timed in the same loop, so the ratio comes from one run.
#include "bench_sound_game.h"

#include "../engine/openal/tests/support/ogg_writer.h"

#include "korvelx/media/sound.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sound_ogg_instances_bench {

constexpr int SONGS = 8;
constexpr int FRAME_SAMPLES = 800;

struct OggGame : bench_sound::SoundBenchGame {
    OggGame() : SoundBenchGame("kvl_ogg_instances_bench_", 16) {
        const int seconds = std::getenv("KVL_BENCH_SMOKE") ? 1 : 10;
        std::string waves = "<wavebank>", sounds = R"(<soundbank default_wavebank="songs">)";
        for (int i = 0; i < SONGS; ++i) {
            const std::string name = "song" + std::to_string(i);
            add_wave(name, "ogg", openal_test::encode_ogg_tone(2, 48000, int64_t{48000} * seconds, 220.0 + 55.0 * i));
            waves += R"(<wave name=")" + name + R"(" stream="true"/>)";
            sounds += R"(<sound name=")" + name + R"(" wave=")" + name +
                      R"(" loop="true" positioning="2d" attenuation="none" reverb="-60"/>)";
        }
        add_wavebank("songs", waves + "</wavebank>");
        add_soundbank("songs", sounds + "</soundbank>");
        open();
        device = std::make_unique<openal::Device>();
        world = std::make_unique<openal::World>(device.get(), nullptr);
        world->take_voices(16);
        ear.update_world_transform();
        world->add_listener(&ear, nullptr, nullptr);
        for (int i = 0; i < SONGS; ++i) {
            objects.push_back(std::unique_ptr<openal::SoundObject>(
                static_cast<openal::SoundObject*>(world->make(kvl::idstring(("song" + std::to_string(i)).c_str())))));
            objects.back()->play(nullptr, 1, 0);
        }
    }
    ~OggGame() {
        objects.clear();
        world.reset();
    }
    void frame(std::vector<float>& mix) {
        bench_sound::advance_clocks(STEP);
        device->update(STEP);
        world->update(STEP);
        bench_sound::render_frame(device->al_device(), mix);
    }
    int playing() const {
        int count = 0;
        for (const auto& object : objects) count += object->is_playing(kvl::Sound::all_instances());
        return count;
    }

    static constexpr float STEP = 1.0f / 60.0f;
    std::unique_ptr<openal::World> world;
    kvl::Object3D ear;
    std::vector<std::unique_ptr<openal::SoundObject>> objects;
};

// vorbisfile on its own: one frame's stereo 16-bit samples from each of the
// eight files, from the start again at their end.
class RawSongs {
public:
    explicit RawSongs(const std::filesystem::path& root) {
        for (int i = 0; i < SONGS; ++i) {
            const std::string path = (root / ("db/sounds/song" + std::to_string(i) + ".ogg")).string();
            _files.emplace_back();
            _open = _open && ov_fopen(path.c_str(), &_files.back()) == 0;
        }
    }
    ~RawSongs() {
        for (OggVorbis_File& file : _files) ov_clear(&file);
    }
    RawSongs(const RawSongs&) = delete;
    RawSongs& operator=(const RawSongs&) = delete;

    bool open() const { return _open; }
    void frame() {
        for (OggVorbis_File& file : _files) {
            int wanted = FRAME_SAMPLES * 4, bitstream = 0;
            char* at = _block.data();
            while (wanted > 0) {
                const long got = ov_read(&file, at, wanted, 0, 2, 1, &bitstream);
                if (got <= 0) {
                    ov_raw_seek(&file, 0);
                    continue;
                }
                at += got;
                wanted -= int(got);
            }
            benchmark::DoNotOptimize(_block.data());
        }
    }

private:
    std::vector<OggVorbis_File> _files;
    std::vector<char> _block = std::vector<char>(FRAME_SAMPLES * 4);
    bool _open = true;
};

void BM_EightStreamedOggInstancesBesideRawOvRead(benchmark::State& state) {
    OggGame game;
    std::vector<float> mix;
    for (int i = 0; i < 10; ++i) game.frame(mix);
    RawSongs raw(game.root);
    if (!raw.open()) {
        state.SkipWithError("vorbisfile could not open the songs");
        return;
    }
    using clock = std::chrono::steady_clock;
    clock::duration engine{}, direct{};
    for (auto _ : state) {
        const clock::time_point start = clock::now();
        game.frame(mix);
        const clock::time_point between = clock::now();
        raw.frame();
        direct += clock::now() - between;
        engine += between - start;
    }
    if (game.playing() != SONGS) state.SkipWithError("a streamed instance stopped");
    const double frames = double(state.iterations());
    state.counters["world_us"] = std::chrono::duration<double, std::micro>(engine).count() / frames;
    state.counters["ov_read_us"] = std::chrono::duration<double, std::micro>(direct).count() / frames;
    state.counters["world_over_ov_read"] =
        std::chrono::duration<double>(engine).count() / std::chrono::duration<double>(direct).count();
    state.SetItemsProcessed(int64_t(state.iterations()) * SONGS);
}
BENCHMARK(BM_EightStreamedOggInstancesBesideRawOvRead);

} // namespace sound_ogg_instances_bench

BENCHMARK_MAIN();
