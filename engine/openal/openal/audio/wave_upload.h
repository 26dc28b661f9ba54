#pragma once
// The samples of a whole wave into an OpenAL buffer: the last step of a
// resident load, once the header is read.
#include "openal/audio/audio_info.h"

#include <AL/al.h>

#include <cstddef>
#include <cstdint>

namespace openal {

// Uploads info's data range of the file's bytes. IMA ADPCM blocks of another
// size than OpenAL's 36 bytes a channel are announced first, so they decode
// as the file has them. Raises WAVFileError "Trying to read beyond end of
// audio file" when the range leaves the file; false when OpenAL refuses
// the block alignment or the data, with its error code in error.
bool upload_wave_data(ALuint buffer, const AudioInfo& info, const uint8_t* file, size_t file_size,
                      ALenum* error = nullptr);

} // namespace openal
