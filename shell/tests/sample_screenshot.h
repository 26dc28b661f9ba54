#pragma once
// Screenshots the executable's tests read back: the one Targa file of a name
// under a folder, its pixels counted from the top left, and text laid out by
// a debug output ("stats") as rectangles in pixels.
#include "font_page_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace shell_test {

// The one file of that name anywhere under the folder, or an empty path.
inline std::filesystem::path find_screenshot(const std::filesystem::path& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == name)
            return entry.path();
    return {};
}

// An uncompressed 32-bit Targa as the game writes it.
struct Screenshot {
    uint32_t width = 0, height = 0;
    bool top_down = false;
    std::string bytes;

    // False when the file is missing or not whole.
    bool read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes.size() < 18)
            return false;
        width = uint32_t(uint8_t(bytes[12])) | uint32_t(uint8_t(bytes[13])) << 8;
        height = uint32_t(uint8_t(bytes[14])) | uint32_t(uint8_t(bytes[15])) << 8;
        top_down = (uint8_t(bytes[17]) & 0x20) != 0;
        return bytes.size() == 18 + size_t{width} * height * 4;
    }
    // Channel 0 red, 1 green, 2 blue of the pixel x, y from the top left.
    int channel(uint32_t x, uint32_t y, int c) const {
        const uint32_t row = top_down ? y : height - 1 - y;
        return int(uint8_t(bytes[18 + (size_t(row) * width + x) * 4 + 2 - size_t(c)]));
    }
    bool same_colour(uint32_t x, uint32_t y, uint32_t other_x, uint32_t other_y, int tolerance) const {
        for (int c = 0; c < 3; ++c) {
            const int d = channel(x, y, c) - channel(other_x, other_y, c);
            if (d > tolerance || d < -tolerance)
                return false;
        }
        return true;
    }
};

// A rectangle in pixels, from the top left.
struct PixelRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool contains(double x, double y, double margin) const {
        return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
    }
};

// The glyph quads of a one-line text that a debug output shows: one em and
// one line are both `scale` wide on the 2-D screen, whose x is squeezed to
// three quarters; the box starts at (x, y) and hangs down from it, y growing
// downwards, all in -1 to 1.
inline std::vector<PixelRect> debug_output_quads(const kvl_test::FontPageDescription& font, const std::string& text,
                                                 double scale, double x, double y, uint32_t width,
                                                 uint32_t height) {
    const double s = font.size;
    const double rows = font.line_height / font.size;
    const auto pixel_x = [&](double em) { return (0.75 * (x + scale * em) + 1.0) / 2.0 * width; };
    const auto pixel_y = [&](double line) { return (y + scale * line / rows + 1.0) / 2.0 * height; };
    std::vector<PixelRect> quads;
    double pen = 0.0;
    for (char code : text) {
        const kvl_test::FontPageGlyph* g = font.find(code);
        if (!g)
            continue;
        quads.push_back({pixel_x(pen + g->xoffset / s), pixel_y(g->yoffset / s),
                         pixel_x(pen + (g->xoffset + g->width) / s), pixel_y((g->yoffset + g->height) / s)});
        pen += g->xadvance / s;
    }
    return quads;
}

} // namespace shell_test
