#pragma once
// LightSP: the light part of a shader-parameter source, the lights of one
// draw. Drawn objects with lights answer it; the rest hand over an empty one.
#include <cstdint>

namespace kvl {

class Light;

class LightSP {
public:
    virtual ~LightSP() = default;

    // Four floats; null when the part has no diffuse colour.
    virtual const float* diffuse_color() { return nullptr; }
    virtual float specular_power() { return 1.0f; }
    // Light `index` of one of the item's two lists (the render device reads the
    // first, second_list false); null beyond the list.
    virtual Light* light(int32_t index, bool second_list) {
        (void)index;
        (void)second_list;
        return nullptr;
    }
    // Six colours of four floats; null when the part has none.
    virtual const float* ambient_cube() { return nullptr; }
};

} // namespace kvl
