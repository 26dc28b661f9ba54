#pragma once
// A colour of four floats, nominally 0 to 1.
#include <cstdint>

namespace kvl {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    // (a << 24) | (r << 16) | (g << 8) | b, each channel clamped to [0, 1],
    // scaled by 255 and truncated.
    uint32_t to_argb32() const { return to_argb32(r, g, b, a); }
    // Inline: the gui packs a colour on every change of one.
    static uint32_t to_argb32(float r, float g, float b, float a) {
        return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }

private:
    static uint32_t channel(float value) {
        // NaN fails both comparisons and would reach the cast: take it as 0.
        const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
        return static_cast<uint32_t>(clamped * 255.0f);
    }
};

} // namespace kvl
