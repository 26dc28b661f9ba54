// The WAV header reader over hand-built files.
#include "openal/audio/audio_header.h"
#include "openal/audio/wav_file_error.h"
#include "openal/device/device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put_u32(Bytes& out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}
void put_text(Bytes& out, const char* text) { out.insert(out.end(), text, text + 4); }

// A chunk: id, size, body, and the pad byte of an odd size.
Bytes chunk(const char* id, const Bytes& body, uint32_t declared_size = 0xFFFFFFFF) {
    Bytes out;
    put_text(out, id);
    put_u32(out, declared_size == 0xFFFFFFFF ? static_cast<uint32_t>(body.size()) : declared_size);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

// The standard 16-byte format header.
Bytes format_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t block_align, uint16_t bits) {
    Bytes out;
    put_u16(out, tag);
    put_u16(out, channels);
    put_u32(out, rate);
    put_u32(out, rate * block_align);
    put_u16(out, block_align);
    put_u16(out, bits);
    return out;
}

// The extensible header: tag 0xFFFE, then the sub-format at byte 24.
Bytes extensible_body(uint16_t channels, uint16_t bits, uint16_t block_align, const Bytes& sub_format) {
    Bytes out = format_body(0xFFFE, channels, 44100, block_align, bits);
    put_u16(out, 22);     // extra size
    put_u16(out, bits);   // valid bits
    put_u32(out, 3);      // channel mask
    out.insert(out.end(), sub_format.begin(), sub_format.end());
    return out;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes out;
    put_text(out, "RIFF");
    put_u32(out, 0);
    put_text(out, "WAVE");
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

openal::AudioInfo read(const Bytes& file, const std::string& description = "test.wav") {
    return openal::read_audio_header(file.data(), file.size(), description);
}

std::string error_of(const Bytes& file, const std::string& description = "test.wav") {
    try {
        read(file, description);
    } catch (const openal::WAVFileError& error) {
        return error.what();
    }
    return "(no error)";
}

const Bytes pcm_sub_format = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const Bytes ima_sub_format = {0x54, 0x64, 0x89, 0x89, 0x8A, 0xA3, 0x32, 0x4B,
                              0x95, 0x16, 0xD8, 0xD8, 0x25, 0x15, 0xBA, 0x1C};

TEST(AudioHeader, AcceptedEncodings) {
    const int32_t mono_ima = openal::mono_ima4_format();
    const int32_t stereo_ima = openal::stereo_ima4_format();
    const Bytes samples(1000, 0x11);
    const struct {
        const char* name;
        Bytes format;
        int32_t al_format;
        int32_t block_align;
        int32_t data_size;
    } cases[] = {
        {"mono 8", format_body(1, 1, 22050, 1, 8), 0x1100, 0, 1000},
        {"mono 16", format_body(1, 1, 22050, 2, 16), 0x1101, 0, 1000},
        {"stereo 8", format_body(1, 2, 22050, 2, 8), 0x1102, 0, 1000},
        {"stereo 16", format_body(1, 2, 22050, 4, 16), 0x1103, 0, 1000},
        {"extensible pcm", extensible_body(2, 16, 4, pcm_sub_format), 0x1103, 0, 1000},
        // Whole blocks only: 1000 bytes at 72 a block keep 13 of them.
        {"ima stereo", format_body(0x11, 2, 22050, 72, 4), stereo_ima, 72, 936},
        {"ima mono", format_body(0x11, 1, 22050, 36, 4), mono_ima, 36, 972},
        // Another block size than 36 bytes a channel is kept as the file has it.
        {"ima 256", format_body(0x11, 1, 22050, 256, 4), mono_ima, 256, 768},
        {"ima without alignment", format_body(0x11, 2, 22050, 0, 4), stereo_ima, 72, 936},
        {"ima 3 channels", format_body(0x11, 3, 22050, 108, 4), stereo_ima, 108, 972},
        {"extensible ima", extensible_body(1, 4, 36, ima_sub_format), mono_ima, 36, 972},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = riff({chunk("fmt ", c.format), chunk("data", samples)});
        const openal::AudioInfo info = read(file);
        EXPECT_EQ(info.format, c.al_format);
        EXPECT_EQ(info.block_align, c.block_align);
        EXPECT_EQ(info.data_offset, 12 + 8 + static_cast<int32_t>(c.format.size()) + 8);
        EXPECT_EQ(info.data_size, c.data_size);
        EXPECT_EQ(info.frequency, c.format[4] | c.format[5] << 8 | c.format[6] << 16);
    }
}

TEST(AudioHeader, OtherChunksAreSkippedWithTheirPadByte) {
    const Bytes file = riff({chunk("LIST", Bytes(5, 'x')), chunk("fmt ", format_body(1, 1, 8000, 2, 16)),
                             chunk("fact", Bytes(4, 0)), chunk("data", Bytes(10, 0))});
    const openal::AudioInfo info = read(file);
    EXPECT_EQ(info.format, 0x1101);
    EXPECT_EQ(info.frequency, 8000);
    // 12 + LIST (8 + 5 + pad) + fmt (8 + 16) + fact (8 + 4) + the data chunk's header.
    EXPECT_EQ(info.data_offset, 12 + 14 + 24 + 12 + 8);
    EXPECT_EQ(info.data_size, 10);
}

TEST(AudioHeader, DataBeforeAnyFormatKeepsTheDefaults) {
    const openal::AudioInfo info = read(riff({chunk("data", Bytes(6, 0)), chunk("fmt ", format_body(1, 2, 1, 4, 8))}));
    EXPECT_EQ(info.format, 0x1101);
    EXPECT_EQ(info.frequency, 22500);
    EXPECT_EQ(info.block_align, 0);
    EXPECT_EQ(info.data_offset, 20);
    EXPECT_EQ(info.data_size, 6);
}

TEST(AudioHeader, Errors) {
    Bytes short_format = riff({chunk("fmt ", format_body(1, 1, 8000, 2, 16))});
    short_format.resize(short_format.size() - 1);
    const struct {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"three bytes", Bytes{'R', 'I', 'F'}, "Not enough audio header data."},
        {"ogg", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "Unsupported file format header (4f676753)"},
        {"small bytes", Bytes{0x05, 0x00, 0xAB, 0x10, 0, 0, 0, 0}, "Unsupported file format header (50ab10)"},
        {"riff alone", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "Not enough WAV header data."},
        {"no room for a chunk", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16},
         "Not enough WAV header data."},
        {"no data chunk", riff({chunk("fmt ", format_body(1, 1, 8000, 2, 16))}), "Not enough WAV header data."},
        {"format cut short", short_format, "Not enough WAV header data."},
        {"three channels", riff({chunk("fmt ", format_body(1, 3, 8000, 6, 16)), chunk("data", Bytes(6, 0))}),
         "3-channel sound not supported (only 1 and 2)"},
        {"24 bits", riff({chunk("fmt ", format_body(1, 1, 8000, 3, 24)), chunk("data", Bytes(6, 0))}),
         "24-bit sound not supported (only 8 and 16)"},
        {"three channels of 24 bits",
         riff({chunk("fmt ", format_body(1, 3, 8000, 9, 24)), chunk("data", Bytes(6, 0))}),
         "24-bit sound not supported (only 8 and 16)"},
        {"ima blocks of 37 bytes", riff({chunk("fmt ", format_body(0x11, 1, 22050, 37, 4)), chunk("data", Bytes(74, 0))}),
         "IMA ADPCM block alignment 37 does not hold whole blocks of 1-channel sound"},
        {"ima stereo blocks of 36 bytes",
         riff({chunk("fmt ", format_body(0x11, 2, 22050, 36, 4)), chunk("data", Bytes(72, 0))}),
         "IMA ADPCM block alignment 36 does not hold whole blocks of 2-channel sound"},
        {"mp3", riff({chunk("fmt ", format_body(0x55, 2, 44100, 1, 0)), chunk("data", Bytes(6, 0))}),
         "Unknown WAV file compression used test.wav"},
        // The sub-format counts only in the extensible format.
        {"pcm sub-format under tag 3",
         riff({chunk("fmt ", [] {
                   Bytes body = extensible_body(1, 16, 2, pcm_sub_format);
                   body[0] = 3;
                   body[1] = 0;
                   return body;
               }()),
               chunk("data", Bytes(6, 0))}),
         "Unknown WAV file compression used test.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.file), c.message) << c.name;
}

TEST(AudioHeader, TheErrorIsAnEngineError) {
    try {
        read(Bytes{'x'});
        FAIL();
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "Not enough audio header data.");
    }
}

} // namespace
