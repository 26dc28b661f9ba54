#pragma once
// What the sample's scene should look like, worked out by the test itself: a
// Targa screenshot reader and a small rasteriser that covers pixel centres
// with the scene's triangles as the camera projects them, keeps the nearest
// (by 1/w) and interpolates normals and texture coordinates perspective
// correct, as the GPU does.
#include "sample_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sample_raster {

// A 32-bit Targa as the engine writes screenshots.
struct Shot {
    uint32_t width = 0, height = 0;
    bool top_down = false;
    std::string bytes;

    // Red, green and blue of the pixel x, y counted from the top left.
    int pixel(uint32_t x, uint32_t y, int channel) const {
        const uint32_t row = top_down ? y : height - 1 - y;
        const size_t at = 18 + (size_t(row) * width + x) * 4;
        return int(uint8_t(bytes[at + 2 - channel]));
    }
};

// False unless the file is a whole uncompressed 32-bit Targa.
inline bool read_shot(const std::string& file, Shot& shot) {
    if (file.size() < 18 || file[2] != 2 || uint8_t(file[16]) != 32)
        return false;
    shot.width = uint32_t(uint8_t(file[12])) | uint32_t(uint8_t(file[13])) << 8;
    shot.height = uint32_t(uint8_t(file[14])) | uint32_t(uint8_t(file[15])) << 8;
    shot.top_down = (uint8_t(file[17]) & 0x20) != 0;
    shot.bytes = file;
    return file.size() == 18u + size_t(shot.width) * shot.height * 4;
}

// A vertex as the camera sees it: pixel position and view depth.
struct ScreenVertex {
    double x = 0, y = 0, depth = 1;
};

// The nearest surface at one pixel centre.
struct Fragment {
    int model = -1;
    double inverse_depth = 0;
    double normal[3] = {0, 0, 0};
    double uv[2] = {0, 0};
};

// The device keeps normals as one byte per component (0 to 255 for -1 to
// 1, rounded to nearest); the shader turns them back.
inline double stored_normal(float n) {
    const long stored = std::lrint((n * 0.5f + 0.5f) * 255.0f) & 0xFF;
    return double(stored) / 255.0 * 2.0 - 1.0;
}

class Raster {
public:
    Raster(uint32_t width, uint32_t height) : _width(width), _height(height), _fragments(size_t(width) * height) {}

    const Fragment& at(uint32_t x, uint32_t y) const { return _fragments[size_t(y) * _width + x]; }

    // Covers the pixels of every triangle of the mesh whose vertices the
    // camera put at `screen`, where nothing nearer is.
    void draw(int model, const kvl_test::SceneMeshData& mesh, const std::vector<ScreenVertex>& screen) {
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            triangle(model, mesh, screen, mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
    }

private:
    void triangle(int model, const kvl_test::SceneMeshData& mesh, const std::vector<ScreenVertex>& screen, uint32_t a,
                  uint32_t b, uint32_t c) {
        const ScreenVertex& p0 = screen[a];
        const ScreenVertex& p1 = screen[b];
        const ScreenVertex& p2 = screen[c];
        const double area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
        if (std::fabs(area) < 1e-12)
            return;
        const auto low = [](double v) { return std::max(0.0, std::floor(v - 0.5)); };
        const int x0 = int(low(std::min({p0.x, p1.x, p2.x})));
        const int y0 = int(low(std::min({p0.y, p1.y, p2.y})));
        const int x1 = std::min(int(_width) - 1, int(std::ceil(std::max({p0.x, p1.x, p2.x}))));
        const int y1 = std::min(int(_height) - 1, int(std::ceil(std::max({p0.y, p1.y, p2.y}))));
        const uint32_t vertices[3] = {a, b, c};
        const double inverse[3] = {1.0 / p0.depth, 1.0 / p1.depth, 1.0 / p2.depth};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                // Barycentric weights in screen space.
                const double w0 = ((p1.x - px) * (p2.y - py) - (p1.y - py) * (p2.x - px)) / area;
                const double w1 = ((p2.x - px) * (p0.y - py) - (p2.y - py) * (p0.x - px)) / area;
                const double w2 = 1.0 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                const double weights[3] = {w0, w1, w2};
                const double inverse_depth = w0 * inverse[0] + w1 * inverse[1] + w2 * inverse[2];
                Fragment& f = _fragments[size_t(y) * _width + x];
                if (f.model >= 0 && f.inverse_depth >= inverse_depth)
                    continue;
                f = Fragment{};
                f.model = model;
                f.inverse_depth = inverse_depth;
                for (int k = 0; k < 3; ++k) {
                    const double weight = weights[k] * inverse[k] / inverse_depth;
                    for (int axis = 0; axis < 3; ++axis)
                        f.normal[axis] += weight * stored_normal(mesh.normals[3 * vertices[k] + axis]);
                    for (int axis = 0; axis < 2; ++axis)
                        f.uv[axis] += weight * mesh.uvs[2 * vertices[k] + axis];
                }
            }
    }

    uint32_t _width, _height;
    std::vector<Fragment> _fragments;
};

// N.L of the interpolated normal, normalised as the shader does, with the
// light shining along `light`.
inline double lit(const Fragment& f, const double light[3]) {
    const double length = std::sqrt(f.normal[0] * f.normal[0] + f.normal[1] * f.normal[1] + f.normal[2] * f.normal[2]);
    const double l = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    if (length == 0 || l == 0)
        return 0;
    return std::max(-(f.normal[0] * light[0] + f.normal[1] * light[1] + f.normal[2] * light[2]) / (length * l), 0.0);
}

// The image's colour (0 to 1) at uv, filtered bilinearly between texel
// centres and wrapping at every edge.
inline std::array<double, 3> bilinear(const kvl_test::SampleImage& image, double u, double v) {
    const double x = u * image.width - 0.5, y = v * image.height - 0.5;
    const double fx = std::floor(x), fy = std::floor(y);
    const double tx = x - fx, ty = y - fy;
    const auto wrap = [](long i, uint32_t size) { return uint32_t(((i % long(size)) + long(size)) % long(size)); };
    std::array<double, 3> colour{};
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const auto& texel = image.at(wrap(long(fx) + dx, image.width), wrap(long(fy) + dy, image.height));
            const double weight = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty);
            for (int c = 0; c < 3; ++c)
                colour[c] += weight * texel[c] / 255.0;
        }
    return colour;
}

} // namespace sample_raster
