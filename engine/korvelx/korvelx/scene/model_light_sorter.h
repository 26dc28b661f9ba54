#pragma once
// LightSorter: the source of a drawn object's lights. For models it blends
// the ambient cubes of up to three nearby sources into one cube, weighted by
// the inverse square of each source's distance relative to the first's.
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kvl {

class Model;

// Six faces (+x, -x, +y, -y, +z, -z) of four values each.
using AmbientCubeFaces = std::array<std::array<float, 4>, 6>;

class LightSorter {
public:
    static constexpr size_t AMBIENT_SOURCES = 3;

    struct AmbientSource {
        AmbientCubeFaces faces{};
        // Render-side position of the source.
        Vector3 position;
    };

    // A changed source drops the cached cube.
    void set_ambient_source(size_t slot, const AmbientSource& source);
    void clear_ambient_source(size_t slot);
    const std::optional<AmbientSource>& ambient_source(size_t slot) const { return _sources.at(slot); }

    // The blended cube for the model's render-side position, recomputed only
    // when the model's version moved since the last computation. A source at
    // the model's very position takes the whole weight.
    const AmbientCubeFaces& ambient_cube(const Model& model);

private:
    std::array<std::optional<AmbientSource>, AMBIENT_SOURCES> _sources;
    AmbientCubeFaces _cube{};
    uint32_t _cube_version = 0;
    bool _cube_valid = false;
};

} // namespace kvl
