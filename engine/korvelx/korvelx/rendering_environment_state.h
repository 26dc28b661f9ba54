#pragma once
// The rendering environment's eleven words of current render settings, kept
// by renderers that draw an extra pass: capture before it, apply after it.
#include <array>
#include <cstdint>

namespace kvl {

struct RenderingEnvironmentState {
    std::array<uint32_t, 11> words{};

    void capture(const std::array<uint32_t, 11>& environment) { words = environment; }
    void apply(std::array<uint32_t, 11>& environment) const { environment = words; }
};

} // namespace kvl
