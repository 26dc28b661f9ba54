#pragma once
// A screenshot as the game writes it (a 32-bit Targa file), read by pixel
// counted from the top left, for the tests that look at what was drawn.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvl_test {

struct ScreenshotPixels {
    std::string bytes;
    int width = 0, height = 0;
    bool top_down = false;

    // False unless the file is an uncompressed 32-bit image of its stated size.
    bool read(const std::string& file) {
        bytes = file;
        if (bytes.size() < 18 || bytes[2] != 2 || uint8_t(bytes[16]) != 32) return false;
        width = int(uint8_t(bytes[12])) | int(uint8_t(bytes[13])) << 8;
        height = int(uint8_t(bytes[14])) | int(uint8_t(bytes[15])) << 8;
        top_down = (uint8_t(bytes[17]) & 0x20) != 0;
        return bytes.size() == 18u + size_t(width) * size_t(height) * 4;
    }
    // Red, green or blue (0, 1, 2).
    int channel(int x, int y, int c) const {
        const int row = top_down ? y : height - 1 - y;
        return uint8_t(bytes[18 + (size_t(row) * size_t(width) + size_t(x)) * 4 + 2 - size_t(c)]);
    }
    // Each channel within the tolerance of the colour (0 to 255).
    template <class Channel>
    bool near(int x, int y, const Channel (&rgb)[3], double tolerance = 2) const {
        for (int c = 0; c < 3; ++c)
            if (std::fabs(channel(x, y, c) - double(rgb[c])) > tolerance) return false;
        return true;
    }
    // The pixel at a screen-space position (-1 to 1, y up).
    int px(double x) const { return int(std::floor((x + 1.0) * 0.5 * width)); }
    int py(double y) const { return int(std::floor((1.0 - y) * 0.5 * height)); }
};

}  // namespace kvl_test
