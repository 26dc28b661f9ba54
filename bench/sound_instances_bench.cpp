// Sound instances: voice allocation among 128 busy voices; the device and
// world update with 128 playing voices on 500 moving objects, and the whole
// sound frame with ambient entries and sequences besides, beside a bare loop
// making the same AL calls, with OpenAL Soft's own mix of 128 sources as the
// floor.
#include "bench_sound_game.h"

#include "openal/source/source.h"

#include "korvelx/media/sound.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sound_instances_bench {

using bench_sound::BusyWorldGame;

// A smoke run (KVL_BENCH_SMOKE set) takes an eighth of the voices, entries and sequences.
const bool smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int VOICES = smoke ? 16 : 128;
const int AMBIENT = smoke ? 4 : 30;
const int SEQUENCES = smoke ? 3 : 20;

int playing_objects(BusyWorldGame& game) {
    int playing = 0;
    for (const auto& object : game.objects) playing += object->is_playing(kvl::Sound::all_instances());
    return playing;
}

// Every voice busy with a tone after one frame; then an object of the cue
// beside the listener.
std::unique_ptr<openal::SoundObject> beside_busy_voices(BusyWorldGame& game, const char* cue, float x) {
    game.play_tones(VOICES);
    game.frame();
    std::unique_ptr<openal::SoundObject> made = game.make(cue);
    made->set_position({x, 0.0f, 0.0f});
    return made;
}

// A request weaker than every busy voice scans all 128 and gets none.
void BM_VoiceAllocationWeakestRequestGetsNone(benchmark::State& state) {
    BusyWorldGame game("kvl_voices_bench_", VOICES);
    std::unique_ptr<openal::SoundObject> weak = beside_busy_voices(game, "weak", 100.0f);
    for (auto _ : state) {
        if (game.world->allocate_source(weak.get(), weak->definition(), nullptr, false)) {
            state.SkipWithError("a weaker request took a busy voice");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_VoiceAllocationWeakestRequestGetsNone);

// A stronger play steals the weakest of 128 busy voices and stops; a tone
// takes the freed voice again: two plays, one steal and one stop a round.
void BM_VoiceStealAndRefill(benchmark::State& state) {
    BusyWorldGame game("kvl_voices_bench_", VOICES);
    std::unique_ptr<openal::SoundObject> lead = beside_busy_voices(game, "lead", 100.0f);
    std::unique_ptr<openal::SoundObject> spare = game.make("hum");
    spare->set_position({-100.0f, 0.0f, 0.0f});
    for (auto _ : state) {
        kvl::SoundInstance* stealing = lead->play(nullptr, 1, 0);
        if (!stealing) {
            state.SkipWithError("the stronger play found no voice");
            return;
        }
        stealing->stop();
        if (!spare->play(nullptr, 1, 0)) {
            state.SkipWithError("the freed voice was not free");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_VoiceStealAndRefill);

// The device's and the world's update with 128 playing voices on 500
// moving objects: every voice is placed, gained and pitched each frame.
void BM_DeviceAndWorldUpdate128Voices500Objects(benchmark::State& state) {
    BusyWorldGame game("kvl_voices_bench_", VOICES);
    game.play_tones(VOICES);
    for (auto _ : state) game.frame();
    if (playing_objects(game) != VOICES) state.SkipWithError("a voice stopped playing");
    state.SetItemsProcessed(int64_t(state.iterations()) * VOICES);
}
BENCHMARK(BM_DeviceAndWorldUpdate128Voices500Objects);

// The whole sound frame: 128 voices shared by looping tones, 30 ambient
// entries (those near the listener play) and 20 looping sequences of short
// tones, among 500 moving objects.
void BM_WholeSoundFrame(benchmark::State& state) {
    BusyWorldGame game("kvl_frame_bench_", VOICES);
    const int tones = VOICES - AMBIENT - SEQUENCES;
    game.play_tones(tones);
    for (int i = tones; i < tones + AMBIENT; ++i) game.objects[size_t(i)] = game.make("ambient");
    for (int i = tones + AMBIENT; i < VOICES; ++i) game.objects[size_t(i)] = game.make("blips");
    game.move(0.0f);
    for (int i = tones; i < VOICES; ++i) game.objects[size_t(i)]->play(nullptr, 1, 0);
    for (auto _ : state) game.frame();
    if (game.world->ambient_entries().size() != size_t(AMBIENT)) state.SkipWithError("an ambient entry went");
    state.counters["playing_objects"] = playing_objects(game);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_WholeSoundFrame);

// The same AL calls per voice and frame, from a bare loop over 128 sources.
void BM_BareAlCallLoop128Sources(benchmark::State& state) {
    BusyWorldGame game("kvl_voices_bench_", VOICES);
    const ALuint buffer = bench_sound::tone_buffer();
    {
        bench_sound::BareVoices voices(buffer, VOICES);
        if (!voices.playing()) state.SkipWithError("OpenAL Soft refused the bare sources");
        float time = 0.0f;
        for (auto _ : state) voices.send_frame(time += BusyWorldGame::STEP);
    }
    alDeleteBuffers(1, &buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * VOICES);
}
BENCHMARK(BM_BareAlCallLoop128Sources);

// The floor: OpenAL Soft mixing one frame (800 samples) of 128 sources.
void BM_MixerFloor128Sources(benchmark::State& state) {
    BusyWorldGame game("kvl_voices_bench_", VOICES);
    const ALuint buffer = bench_sound::tone_buffer();
    {
        bench_sound::BareVoices voices(buffer, VOICES);
        if (!voices.playing()) state.SkipWithError("OpenAL Soft refused the bare sources");
        std::vector<float> mix;
        for (auto _ : state) {
            bench_sound::render_frame(game.device->al_device(), mix);
            benchmark::DoNotOptimize(mix.data());
        }
    }
    alDeleteBuffers(1, &buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * VOICES);
}
BENCHMARK(BM_MixerFloor128Sources);

} // namespace sound_instances_bench

BENCHMARK_MAIN();
