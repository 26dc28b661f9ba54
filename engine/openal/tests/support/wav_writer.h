#pragma once
// PCM WAV files made by the tests and benchmarks: a tone in every channel.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace openal_test {

// A PCM WAV file; filler bytes of an "LIST" chunk come before "data".
inline std::string pcm_wav(int channels, int rate, const std::vector<int16_t>& samples, size_t filler = 0) {
    std::string out;
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&out](uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    out += "RIFF";
    u32(uint32_t(4 + 24 + (filler ? 8 + filler + (filler & 1) : 0) + 8 + data_bytes));
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    if (filler) {
        out += "LIST";
        u32(static_cast<uint32_t>(filler));
        out.append(filler + (filler & 1), '\0');
    }
    out += "data";
    u32(data_bytes);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return out;
}

// count samples of a tone at rate, the same in every one of channels.
inline std::vector<int16_t> tone(int channels, int rate, size_t count, double hertz = 440.0) {
    std::vector<int16_t> out(count * size_t(channels));
    for (size_t n = 0; n < count; ++n)
        for (int c = 0; c < channels; ++c)
            out[n * size_t(channels) + size_t(c)] = static_cast<int16_t>(
                std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * hertz * double(n) / rate)));
    return out;
}

} // namespace openal_test
