#include "korvelx/image/dxt_decoding.h"

#include "korvelx/image/pixel_layouts.h"

#include <array>
#include <cstddef>

namespace kvl {

namespace {

// The rounded thirds and the rounded sevenths and fifths of the alpha block,
// indexed by the weighted sum of the end points; filled once per process.
struct RoundingTables {
    std::array<uint8_t, 94> third5;
    std::array<uint8_t, 190> third6;
    std::array<uint8_t, 1786> seventh;
    std::array<uint8_t, 1276> fifth;

    RoundingTables() {
        for (uint32_t i = 0; i < third5.size(); ++i)
            third5[i] = uint8_t((i * 255 + 46) / 93);
        for (uint32_t i = 0; i < third6.size(); ++i)
            third6[i] = uint8_t((i * 255 + 94) / 189);
        for (uint32_t i = 0; i < seventh.size(); ++i)
            seventh[i] = uint8_t((i * 255 + 892) / 1785);
        for (uint32_t i = 0; i < fifth.size(); ++i)
            fifth[i] = uint8_t((i * 255 + 637) / 1275);
    }
};

const RoundingTables& rounding() {
    static const RoundingTables tables;
    return tables;
}

uint32_t read16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t read32(const uint8_t* p) { return read16(p) | (read16(p + 2) << 16); }

// The colour tables of one target layout.
class ColourDecoder {
public:
    explicit ColourDecoder(const ChannelLayout& layout) : _layout(layout) {
        _red5.build(32, layout.red.levels);
        _green6.build(64, layout.green.levels);
        _blue5.build(32, layout.blue.levels);
        _red8.build_from_8_bits(layout.red.levels);
        _green8.build_from_8_bits(layout.green.levels);
        _blue8.build_from_8_bits(layout.blue.levels);
    }

    // The four target words of a colour block, and its 32 bits of indices.
    void decode(const uint8_t* block, uint32_t colours[4], uint32_t& indices) const {
        const RoundingTables& r = rounding();
        const uint32_t c0 = read16(block), c1 = read16(block + 2);
        const uint32_t r0 = (c0 >> 11) & 31, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
        const uint32_t r1 = (c1 >> 11) & 31, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
        colours[0] = place(_red5[r0], _green6[g0], _blue5[b0]);
        colours[1] = place(_red5[r1], _green6[g1], _blue5[b1]);
        colours[2] = place(_red8[r.third5[2 * r0 + r1]], _green8[r.third6[2 * g0 + g1]],
                           _blue8[r.third5[2 * b0 + b1]]);
        colours[3] = place(_red8[r.third5[r0 + 2 * r1]], _green8[r.third6[g0 + 2 * g1]],
                           _blue8[r.third5[b0 + 2 * b1]]);
        indices = read32(block + 4);
    }

private:
    uint32_t place(uint32_t red, uint32_t green, uint32_t blue) const {
        return (red << _layout.red.position) | (green << _layout.green.position) | (blue << _layout.blue.position);
    }

    ChannelLayout _layout;
    LevelTable _red5, _green6, _blue5, _red8, _green8, _blue8;
};

// Walks the blocks and writes each block's 16 words, clipped to the image.
template <class BlockWords>
void for_each_block(const uint8_t* blocks, uint32_t block_bytes, uint8_t* destination, PixelFormat target,
                    uint32_t width, uint32_t height, BlockWords block_words) {
    const uint32_t bytes = bytes_per_pixel(target);
    const uint32_t across = (width + 3) / 4, down = (height + 3) / 4;
    uint32_t words[16];
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx, blocks += block_bytes) {
            block_words(blocks, words);
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    const size_t pixel = size_t(by * 4 + y) * width + bx * 4 + x;
                    write_pixel_word(destination + pixel * bytes, bytes, words[y * 4 + x]);
                }
        }
    }
}

void colour_words(const ColourDecoder& decoder, const uint8_t* block, uint32_t words[16]) {
    uint32_t colours[4];
    uint32_t indices = 0;
    decoder.decode(block, colours, indices);
    for (uint32_t i = 0; i < 16; ++i)
        words[i] = colours[(indices >> (2 * i)) & 3];
}

} // namespace

void decode_dxt1(const uint8_t* blocks, uint8_t* destination, PixelFormat target, uint32_t width, uint32_t height) {
    const ColourDecoder decoder(channel_layout(target));
    for_each_block(blocks, 8, destination, target, width, height,
                   [&](const uint8_t* block, uint32_t words[16]) { colour_words(decoder, block, words); });
}

void decode_dxt3(const uint8_t* blocks, uint8_t* destination, PixelFormat target, uint32_t width, uint32_t height) {
    const ChannelLayout& layout = channel_layout(target);
    const ColourDecoder decoder(layout);
    LevelTable alpha4;
    alpha4.build(16, layout.alpha.levels);
    for_each_block(blocks, 16, destination, target, width, height, [&](const uint8_t* block, uint32_t words[16]) {
        colour_words(decoder, block + 8, words);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
            words[i] |= alpha4[nibble] << layout.alpha.position;
        }
    });
}

void decode_dxt5(const uint8_t* blocks, uint8_t* destination, PixelFormat target, uint32_t width, uint32_t height) {
    const ChannelLayout& layout = channel_layout(target);
    const ColourDecoder decoder(layout);
    LevelTable alpha8;
    alpha8.build_from_8_bits(layout.alpha.levels);
    const uint32_t opaque = layout.alpha.levels ? layout.alpha.levels - 1 : 0;
    const RoundingTables& r = rounding();
    for_each_block(blocks, 16, destination, target, width, height, [&](const uint8_t* block, uint32_t words[16]) {
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t values[8];
        values[0] = alpha8[a0];
        values[1] = alpha8[a1];
        if (a0 > a1) {
            for (uint32_t k = 1; k <= 6; ++k)
                values[k + 1] = alpha8[r.seventh[(7 - k) * a0 + k * a1]];
        } else {
            for (uint32_t k = 1; k <= 4; ++k)
                values[k + 1] = alpha8[r.fifth[(5 - k) * a0 + k * a1]];
            values[6] = alpha8[0];
            values[7] = opaque;
        }
        uint64_t indices = 0;
        for (uint32_t i = 0; i < 6; ++i)
            indices |= uint64_t(block[2 + i]) << (8 * i);
        colour_words(decoder, block + 8, words);
        for (uint32_t i = 0; i < 16; ++i)
            words[i] |= values[(indices >> (3 * i)) & 7] << layout.alpha.position;
    });
}

} // namespace kvl
