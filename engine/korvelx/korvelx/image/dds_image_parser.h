#pragma once
// DDSImageParser: reads DirectDraw Surface files: block-compressed maps with
// their mip chains, cube maps and a few uncompressed formats. open reads the
// header only; each produce reads one level of the selected face.
#include "korvelx/image/image_parser.h"

#include <vector>

namespace kvl {

class DDSImageParser : public ImageParser {
public:
    // The 124 bytes after the magic word, as the format lays them out.
    struct Header {
        uint32_t size, flags, height, width, pitch_or_linear_size, depth, mip_map_count;
        uint32_t reserved1[11];
        uint32_t format_size, format_flags, four_cc, bit_count, red_mask, green_mask, blue_mask, alpha_mask;
        uint32_t caps[4];
        uint32_t reserved2;
    };
    // Levels past this many mean a damaged header.
    static constexpr uint32_t max_mip_count = 32;

    DDSImageParser() = default;
    explicit DDSImageParser(const Archive& archive) : ImageParser(archive) {}

    void open() override;
    void close() override { _archive = Archive(); }
    ImageFormat format() override { return _format; }
    uint32_t mip_level_count() override;
    uint32_t face_count() override { return _face_count; }
    void select_face(uint32_t face) override { _face = face; }
    void produce(void* destination, void* palette, const ImageFormat& target) override;

    // The mip level that produce reads for a target of this size.
    uint32_t level_for_target(uint32_t width, uint32_t height);
    const std::vector<uint32_t>& level_offsets() const { return _offsets; }
    const std::vector<uint32_t>& level_sizes() const { return _sizes; }
    const Header& header() const { return _header; }

private:
    PixelFormat choose_pixel_format() const;
    void lay_out_levels();

    Header _header{};
    ImageFormat _format;
    std::vector<uint32_t> _offsets;
    std::vector<uint32_t> _sizes;
    uint32_t _face = 0;
    uint32_t _face_count = 1;
};

} // namespace kvl
