// A cue played by a game's program, heard in the file OpenAL Soft's wave
// writer makes of the game's mix: the fixture game's alsoft.conf selects it.
#include "sound_wave_game.h"

#include "../../engine/openal/tests/support/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace sound_instances_game_test {

namespace fs = std::filesystem;

using shell_test::SoundWaveGame;

// Plays the half-second tone once, then runs a second and a half of frames.
const char* const tone_game = R"lua(
local started, played = nil, false
-- Without a listener nothing is heard.
function init() Sound:add_listener(Sample:create_camera()) end
function update(time, delta)
    if not played then
        local s = Sound:make_bank("ui", "tone")
        assert(s, "tone")
        s:play()
        played, started = true, time
    elseif time - started > 1.5 then
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(SoundWaveGame, ACuePlayedByTheProgramIsHeardInTheWaveWritersFile) {
    record_mix();
    // Half a second of 440 Hz at 12000 of 32767: RMS 0.259.
    write_game_file("db/sounds/tone.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 24000)));
    write_game_file("db/wavebanks/main.xml", R"(<wavebank><wave name="tone" resident_win32="true"/></wavebank>)");
    write_game_file("db/soundbanks/ui.xml", R"(<soundbank default_wavebank="main">
    <sound name="tone" wave="tone" positioning="2d" attenuation="none" reverb="-60"/>
</soundbank>)");
    add_index_entries(R"(    <entry type="wave" name="tone" extension="wav" path="sounds/tone.wav"/>
    <entry type="wavebank" name="main" extension="xml" path="wavebanks/main.xml"/>
    <entry type="soundbank" name="ui" extension="xml" path="soundbanks/ui.xml"/>
)");
    write_main(tone_game);

    std::vector<float> samples;
    ASSERT_NO_FATAL_FAILURE(play_game(samples));
    const size_t frames = samples.size() / 2;

    // RMS of both channels together over windows of 10 ms: a centred source
    // shares the file's power between them.
    const size_t window = 480;
    const double file_rms = 12000.0 / 32768.0 / std::sqrt(2.0);
    size_t loud = 0, first_loud = frames;
    double loudest = 0.0;
    for (size_t w = 0; (w + 1) * window <= frames; ++w) {
        double sum = 0.0;
        for (size_t i = w * window * 2; i < (w + 1) * window * 2; ++i) sum += double(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / double(window));
        loudest = std::max(loudest, rms);
        if (rms > 0.5 * file_rms) {
            ++loud;
            first_loud = std::min(first_loud, w * window);
        }
    }
    EXPECT_LT(first_loud, frames) << "nothing heard";
    // The whole tone is in the file. How much of the game's second and a half
    // after it the writer mixed depends on its thread keeping pace with the
    // game's clock, which a busy machine does not give it.
    EXPECT_LE(first_loud + 24000, frames) << frames << " frames";
    // The tone lasts half a second: fifty windows, give or take the two
    // windows it straddles.
    EXPECT_NEAR(double(loud), 50.0, 2.0);
    // At the file's level or near it; the mixer's gain steps make the exact
    // peak window vary from run to run.
    EXPECT_GT(loudest / file_rms, 0.7) << loudest / file_rms;
    EXPECT_LT(loudest / file_rms, 1.5) << loudest / file_rms;
}

} // namespace sound_instances_game_test
