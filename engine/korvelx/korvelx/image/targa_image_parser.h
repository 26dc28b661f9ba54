#pragma once
// TargaImageParser: reads uncompressed Targa files (colour-mapped, true-colour
// and grey), resampled to the size a texture asks for, and writes 32-bit
// Targa files for screenshots and other saved images.
#include "korvelx/image/image_parser.h"

namespace kvl {

class TargaImageParser : public ImageParser {
public:
    struct Header {
        uint8_t id_length = 0;
        uint8_t colour_map_type = 0;
        uint8_t image_type = 0;
        uint16_t colour_map_first = 0;
        uint16_t colour_map_length = 0;
        uint8_t colour_map_entry_bits = 0;
        uint16_t x_origin = 0;
        uint16_t y_origin = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint8_t pixel_depth = 0;
        uint8_t descriptor = 0;
    };
    static constexpr uint32_t header_size = 18;
    // The palette buffer holds this many four-byte entries.
    static constexpr uint32_t palette_entries = 256;

    TargaImageParser() = default;
    explicit TargaImageParser(const Archive& archive) : ImageParser(archive) {}

    void open() override;
    void close() override { _archive = Archive(); }
    ImageFormat format() override;
    void produce(void* destination, void* palette, const ImageFormat& target) override;

    // Writes a 32-bit image (X8R8G8B8 or A8R8G8B8) as an uncompressed
    // top-down Targa file; other formats log on "ERR", write nothing and
    // answer false.
    static bool save(Archive& archive, const ImageFormat& format, const void* pixels);

    const Header& header() const { return _header; }

private:
    void read_palette(uint8_t* palette);
    void read_pixels(uint8_t* out);

    Header _header;
    ImageFormat _format;
};

// The 32-bit writer for screenshots and render tests: width by height pixels,
// rows top-down, each pixel the bytes blue, green, red, alpha.
bool save_targa32(Archive& archive, uint32_t width, uint32_t height, const void* bgra_rows);

} // namespace kvl
