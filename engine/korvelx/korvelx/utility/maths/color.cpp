#include "korvelx/utility/maths/color.h"

namespace kvl {

namespace {
uint32_t channel(float value) {
    // NaN fails both comparisons and would reach the cast: take it as 0.
    const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
    return static_cast<uint32_t>(clamped * 255.0f);
}
} // namespace

uint32_t Color::to_argb32(float r, float g, float b, float a) {
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace kvl
