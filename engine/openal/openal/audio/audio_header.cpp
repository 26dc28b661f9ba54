#include "openal/audio/audio_header.h"

#include "openal/audio/wav_file_error.h"
#include "openal/device/device.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace openal {

namespace {

constexpr uint16_t wave_tag_pcm = 0x0001;
constexpr uint16_t wave_tag_ima_adpcm = 0x0011;
constexpr uint16_t wave_tag_extensible = 0xFFFE;
// The chunk bytes the reader looks at: the format header and the sub-format.
constexpr size_t format_chunk_bytes = 40;
constexpr size_t sub_format_offset = 24;
// A chunk's id and size.
constexpr size_t chunk_header_bytes = 8;
// IMA ADPCM blocks without an alignment in the header.
constexpr int32_t ima_block_bytes_per_channel = 36;

// The two sub-format identifiers as the file stores them.
constexpr uint8_t sub_format_pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t sub_format_ima_adpcm[16] = {0x54, 0x64, 0x89, 0x89, 0x8A, 0xA3, 0x32, 0x4B,
                                              0x95, 0x16, 0xD8, 0xD8, 0x25, 0x15, 0xBA, 0x1C};

uint16_t wav_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t wav_u32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

[[noreturn]] void wav_header_too_short() { throw WAVFileError("Not enough WAV header data."); }

struct WaveFormat {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    uint8_t sub_format[16] = {};
};

WaveFormat read_wave_format(const uint8_t* chunk, size_t chunk_size) {
    uint8_t bytes[format_chunk_bytes] = {};
    std::memcpy(bytes, chunk, std::min(chunk_size, format_chunk_bytes));
    WaveFormat format;
    format.tag = wav_u16(bytes);
    format.channels = wav_u16(bytes + 2);
    format.samples_per_second = wav_u32(bytes + 4);
    format.block_align = wav_u16(bytes + 12);
    format.bits = wav_u16(bytes + 14);
    if (format.tag == wave_tag_extensible) std::memcpy(format.sub_format, bytes + sub_format_offset, 16);
    return format;
}

void choose_format(AudioInfo& info, const WaveFormat& format, const std::string& description) {
    const bool pcm = format.tag == wave_tag_pcm || std::memcmp(format.sub_format, sub_format_pcm, 16) == 0;
    const bool ima = format.tag == wave_tag_ima_adpcm || std::memcmp(format.sub_format, sub_format_ima_adpcm, 16) == 0;
    info.frequency = static_cast<int32_t>(format.samples_per_second);
    if (pcm) {
        const bool known_bits = format.bits == 8 || format.bits == 16;
        if (known_bits && (format.channels == 1 || format.channels == 2)) {
            info.format = 0x1100 + (format.channels == 2 ? 2 : 0) + (format.bits == 16 ? 1 : 0);
            info.block_align = 0;
            return;
        }
        std::ostringstream message;
        if (known_bits)
            message << format.channels << "-channel sound not supported (only 1 and 2)";
        else
            message << format.bits << "-bit sound not supported (only 8 and 16)";
        throw WAVFileError(message.str());
    }
    if (ima) {
        info.format = format.channels == 1 ? mono_ima4_format() : stereo_ima4_format();
        // Blocks of another size than 36 bytes a channel decode to noise
        // unless the file's own alignment is kept.
        info.block_align = format.block_align != 0 ? format.block_align
                                                   : ima_block_bytes_per_channel * format.channels;
        // A block is a 4-byte header a channel and then 4-byte words of each
        // channel in turn; any other size cannot be cut into samples.
        const int32_t word_row = 4 * format.channels;
        if (word_row == 0 || info.block_align % word_row != 0 || info.block_align < word_row) {
            std::ostringstream message;
            message << "IMA ADPCM block alignment " << info.block_align << " does not hold whole blocks of "
                    << format.channels << "-channel sound";
            throw WAVFileError(message.str());
        }
        return;
    }
    throw WAVFileError("Unknown WAV file compression used " + description);
}

} // namespace

AudioInfo read_audio_header(const uint8_t* bytes, size_t size, const std::string& description) {
    if (size < 4) throw WAVFileError("Not enough audio header data.");
    if (std::memcmp(bytes, "RIFF", 4) != 0) {
        std::ostringstream header;
        header << std::hex;
        for (int i = 0; i < 4; ++i) header << static_cast<unsigned>(bytes[i]);
        throw WAVFileError("Unsupported file format header (" + header.str() + ")");
    }
    if (size < 12 + chunk_header_bytes) wav_header_too_short();

    AudioInfo info;
    size_t offset = 12;
    for (;;) {
        if (offset > size || size - offset < chunk_header_bytes) wav_header_too_short();
        const uint8_t* header = bytes + offset;
        const uint32_t chunk_size = wav_u32(header + 4);
        const size_t data = offset + chunk_header_bytes;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunk_size > size - data) wav_header_too_short();
            choose_format(info, read_wave_format(bytes + data, chunk_size), description);
        } else if (std::memcmp(header, "data", 4) == 0) {
            info.data_offset = static_cast<int32_t>(data);
            uint32_t data_size = chunk_size;
            if (info.block_align != 0) data_size -= data_size % static_cast<uint32_t>(info.block_align);
            info.data_size = static_cast<int32_t>(data_size);
            return info;
        }
        offset = data + chunk_size + (chunk_size & 1u);
    }
}

} // namespace openal
