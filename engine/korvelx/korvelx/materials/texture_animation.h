#pragma once
// A texture animation: frames of a texture-coordinate transform and a
// colour, played one per step. A "uv_animation" element describes it:
//
//   <uv_animation repeat="true">
//       <key offset="0 0" size="0.5 0.5" rotation="0" alpha="1" skip="2"/>
//       <key offset="0.5 0"/>
//   </uv_animation>
//
// Each "key" child makes one frame and, with "skip", that many copies of
// it after it (the key holds for 1 + skip frames). A key lacks what it
// does not name and takes it from the key before (the first from offset
// 0 0, size 1 1, rotation 0, alpha 1). Offset and size are texture units,
// a single number standing for both; rotation is in degrees. The frame's
// colour is the starting colour with its alpha times the key's. Frame lists
// are shared between the variations that read them and the players.
#include "korvelx/utility/maths/matrix4.h"

#include <array>
#include <memory>
#include <vector>

namespace kvl {

class XMLNode;

struct TextureAnimationFrame {
    // Texture coordinates as a row vector times this: u = x m11 + y m21 +
    // z m31 + m41, v = x m12 + y m22 + z m32 + m42. Scaled, then rotated,
    // then moved.
    Matrix4 transform;
    // Red, green, blue, alpha.
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
};

struct TextureAnimationFrames {
    // Whether the animation starts over after its last frame.
    bool repeat = false;
    std::vector<TextureAnimationFrame> frames;
};

class TextureAnimation {
public:
    // The frames of the element, from the starting colour. An element without
    // keys gives no frames; "repeat" is false unless it says "true".
    static std::shared_ptr<TextureAnimationFrames> read(const XMLNode& element,
                                                        const std::array<float, 4>& start_colour);
};

} // namespace kvl
