#include "openal/audio/wave_upload.h"

#include "openal/audio/wav_file_error.h"
#include "openal/device/device.h"

#include <AL/alext.h>

namespace openal {

namespace {

// OpenAL's IMA4 block: 36 bytes a channel, 65 samples.
constexpr int32_t default_ima_block_bytes_per_channel = 36;

} // namespace

bool upload_wave_data(ALuint buffer, const AudioInfo& info, const uint8_t* file, size_t file_size, ALenum* error) {
    if (info.data_offset < 0 || info.data_size < 0 ||
        uint64_t(info.data_offset) + uint64_t(info.data_size) > uint64_t(file_size))
        throw WAVFileError("Trying to read beyond end of audio file");
    const bool ima = info.block_align != 0 && (info.format == mono_ima4_format() || info.format == stereo_ima4_format());
    if (ima) {
        const int32_t channels = info.format == mono_ima4_format() ? 1 : 2;
        const int32_t samples_per_block = (info.block_align / channels - 4) * 2 + 1;
        const bool other_size = info.block_align != default_ima_block_bytes_per_channel * channels;
        alGetError();
        alBufferi(buffer, AL_UNPACK_BLOCK_ALIGNMENT_SOFT, other_size ? samples_per_block : 0);
        // Refused, the data would decode at the default size: noise.
        const ALenum code = alGetError();
        if (code != AL_NO_ERROR) {
            if (error) *error = code;
            return false;
        }
    }
    alGetError();
    alBufferData(buffer, info.format, file + info.data_offset, info.data_size, info.frequency);
    const ALenum code = alGetError();
    if (error) *error = code;
    return code == AL_NO_ERROR;
}

} // namespace openal
