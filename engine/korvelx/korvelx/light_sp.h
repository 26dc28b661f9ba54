#pragma once
// LightSP: the light part of a shader-parameter source, the lights of one
// draw. Drawn objects with lights answer it; the rest hand over an empty one.

namespace kvl {

class LightSP {
public:
    virtual ~LightSP() = default;
};

} // namespace kvl
