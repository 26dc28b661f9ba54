#pragma once
// Ogg Vorbis files made by the tests with libvorbisenc: any samples the
// test synthesised, or a sine tone per channel.
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace openal_test {

// frames frames at quality 0.5; sample(frame, channel) gives each value.
inline std::string encode_ogg(int channels, int rate, int64_t frames,
                              const std::function<float(int64_t, int)>& sample) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, 0.5f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    std::string out;
    ogg_page page;
    const auto write_page = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), static_cast<size_t>(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), static_cast<size_t>(p.body_len));
    };
    {
        ogg_packet header, header_comment, header_code;
        vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &header_comment);
        ogg_stream_packetin(&stream, &header_code);
        while (ogg_stream_flush(&stream, &page)) write_page(page);
    }
    const auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) write_page(page);
            }
        }
    };
    int64_t done = 0;
    while (done < frames) {
        const int chunk = static_cast<int>(std::min<int64_t>(1024, frames - done));
        float** buffer = vorbis_analysis_buffer(&dsp, chunk);
        for (int i = 0; i < chunk; ++i)
            for (int c = 0; c < channels; ++c) buffer[c][i] = sample(done + i, c);
        vorbis_analysis_wrote(&dsp, chunk);
        drain();
        done += chunk;
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page)) write_page(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// samples frames of a tone (hertz, amplitude) in every channel, at quality 0.5.
inline std::string encode_ogg_tone(int channels, int rate, int64_t samples, double hertz = 440.0,
                                   double amplitude = 0.5) {
    return encode_ogg(channels, rate, samples, [&](int64_t frame, int) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz * double(frame) / double(rate)));
    });
}

} // namespace openal_test
