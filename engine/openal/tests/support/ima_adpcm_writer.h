#pragma once
// IMA ADPCM WAV files made by the tests: the standard encoder, mono, in
// blocks of a chosen size.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace openal_test {

// A mono IMA ADPCM WAV file of the samples, in blocks of block_bytes (the
// samples are cut to whole blocks of (block_bytes - 4) × 2 + 1).
inline std::vector<uint8_t> ima_adpcm_wav(const std::vector<int16_t>& samples, int rate, int block_bytes) {
    static const int step_table[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
    const int per_block = (block_bytes - 4) * 2 + 1;
    const size_t blocks = samples.size() / static_cast<size_t>(per_block);
    std::vector<uint8_t> data;
    int index = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const int16_t* in = samples.data() + b * static_cast<size_t>(per_block);
        int predictor = in[0];
        data.push_back(static_cast<uint8_t>(predictor & 0xFF));
        data.push_back(static_cast<uint8_t>((predictor >> 8) & 0xFF));
        data.push_back(static_cast<uint8_t>(index));
        data.push_back(0);
        const auto encode = [&](int sample) {
            int diff = sample - predictor;
            int nibble = 0;
            if (diff < 0) {
                nibble = 8;
                diff = -diff;
            }
            int step = step_table[index];
            int delta = step >> 3;
            if (diff >= step) { nibble |= 4; diff -= step; delta += step; }
            step >>= 1;
            if (diff >= step) { nibble |= 2; diff -= step; delta += step; }
            step >>= 1;
            if (diff >= step) { nibble |= 1; delta += step; }
            predictor = std::clamp(predictor + ((nibble & 8) ? -delta : delta), -32768, 32767);
            index = std::clamp(index + index_table[nibble], 0, 88);
            return nibble;
        };
        for (int i = 1; i < per_block; i += 2) {
            const int low = encode(in[i]);
            const int high = encode(in[i + 1]);
            data.push_back(static_cast<uint8_t>(low | high << 4));
        }
    }
    std::vector<uint8_t> file;
    const auto u16 = [&file](uint32_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const auto text = [&file](const char* t) { file.insert(file.end(), t, t + 4); };
    text("RIFF");
    u32(static_cast<uint32_t>(4 + 8 + 20 + 8 + data.size()));
    text("WAVE");
    text("fmt ");
    u32(20);
    u16(0x11);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * block_bytes / per_block));
    u16(static_cast<uint32_t>(block_bytes));
    u16(4);
    u16(2);
    u16(static_cast<uint32_t>(per_block));
    text("data");
    u32(static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

} // namespace openal_test
