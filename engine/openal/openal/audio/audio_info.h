#pragma once
// What a stream or a resident wave must know of its audio data.
#include <cstdint>

namespace openal {

struct AudioInfo {
    // An OpenAL format value (AL_FORMAT_MONO16 until a header says otherwise).
    int32_t format = 0x1101;
    int32_t data_offset = 0;
    int32_t data_size = 0;
    int32_t frequency = 22500;
    // Bytes per compressed block; 0 for PCM.
    int32_t block_align = 0;
};

} // namespace openal
