#pragma once
// The WAV header reader: RIFF chunks, 8- and 16-bit PCM and IMA ADPCM, plain
// or in the extensible format.
#include "openal/audio/audio_info.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace openal {

// Where the samples lie and how OpenAL takes them. IMA ADPCM keeps the
// file's block alignment (36 bytes a channel when the header gives none), and
// the data is cut to whole blocks. Raises WAVFileError; the description names
// the file in the message of an unknown compression.
AudioInfo read_audio_header(const uint8_t* bytes, size_t size, const std::string& description);

} // namespace openal
