#pragma once
// Fixture games whose mix OpenAL Soft's wave writer records: the game's
// alsoft.conf selects the writer (stereo 16-bit at 48 kHz, no HRTF,
// limiter or dither, so levels stay linear), sound entries join the
// game's index, and the written file reads back as float frames.
#include "executable_fixture.h"
#include "game_console.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace shell_test {

// The 16-bit frames of a wave file's data chunk, as floats.
inline std::vector<float> wave_samples(const std::string& bytes, int& channels, int& rate) {
    std::vector<float> out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::string id = bytes.substr(at, 4);
        if (id == "fmt ") {
            uint16_t c = 0;
            uint32_t r = 0;
            std::memcpy(&c, bytes.data() + at + 10, 2);
            std::memcpy(&r, bytes.data() + at + 12, 4);
            channels = c;
            rate = int(r);
        } else if (id == "data") {
            // The writer may be stopped before it writes the sizes: read to the end.
            const size_t end = bytes.size();
            for (size_t i = at + 8; i + 2 <= end; i += 2) {
                int16_t v = 0;
                std::memcpy(&v, bytes.data() + i, 2);
                out.push_back(float(v) / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

class SoundWaveGame : public Executable {
protected:
    // The writer's file, and the folders of the game's sound files.
    std::filesystem::path record_mix() {
        const std::filesystem::path written = root / "mix.wav";
        write_game_file("alsoft.conf", "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\n"
                                       "frequency = 48000\nhrtf = false\noutput-limiter = false\ndither = false\n"
                                       "[wave]\nfile = " + written.string() + "\n");
        for (const char* folder : {"db/sounds", "db/wavebanks", "db/soundbanks"})
            std::filesystem::create_directories(game / folder);
        return written;
    }
    // Runs the game's program to its end (status 0: every assert held) and
    // reads the writer's file: stereo frames at 48 kHz. When asked for, the
    // game's log lines (what the program printed among them) are read
    // through the console, one text a line.
    void play_game(std::vector<float>& samples, std::string* log = nullptr) {
        const GameProcess run = start(log ? game_arguments() : quick_arguments(), "game");
        if (log) {
            GameConsole console;
            connect(console);
            console.read_to_end();
            for (const ConsoleLine& line : console.lines()) *log += line.text + "\n";
        }
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
        int channels = 0, rate = 0;
        samples = wave_samples(read_file(root / "mix.wav"), channels, rate);
        ASSERT_EQ(channels, 2);
        ASSERT_EQ(rate, 48000);
    }
    // Entries (lines of "<entry .../>") added to the game's database index.
    void add_index_entries(const std::string& entries) {
        std::string index = read_file(game / "db/index.xml");
        index.insert(index.find("</database>"), entries);
        write_game_file("db/index.xml", index);
    }
};

} // namespace shell_test
