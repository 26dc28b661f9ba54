#include "korvelx/materials/texture_animation.h"

#include "korvelx/utility/xml/xml_node.h"

#include <cmath>
#include <utility>

namespace kvl {

namespace {

struct TextureAnimationKey {
    std::pair<float, float> offset{0.0f, 0.0f};
    std::pair<float, float> size{1.0f, 1.0f};
    float rotation_degrees = 0.0f;
    float alpha = 1.0f;
};

TextureAnimationFrame texture_animation_frame(const TextureAnimationKey& key, const std::array<float, 4>& start) {
    TextureAnimationFrame frame;
    const float radians = key.rotation_degrees * 0.017453292f;
    const float c = std::cos(radians), s = std::sin(radians);
    Matrix4& m = frame.transform;
    m = Matrix4::identity();
    m.m[0][0] = key.size.first * c;
    m.m[0][1] = key.size.first * s;
    m.m[1][0] = -key.size.second * s;
    m.m[1][1] = key.size.second * c;
    m.m[3][0] = key.offset.first;
    m.m[3][1] = key.offset.second;
    frame.colour = start;
    frame.colour[3] = start[3] * key.alpha;
    return frame;
}

} // namespace

std::shared_ptr<TextureAnimationFrames> TextureAnimation::read(const XMLNode& element,
                                                               const std::array<float, 4>& start_colour) {
    auto frames = std::make_shared<TextureAnimationFrames>();
    element.get_bool_parameter(idstring("repeat"), frames->repeat);
    const idstring key_tag("key"), offset("offset"), size("size"), rotation("rotation"), alpha("alpha"),
        skip("skip");
    TextureAnimationKey key;
    for (const XMLNode* child : element.child_list()) {
        if (!child || child->name() != key_tag) continue;
        child->get_parameter(offset, key.offset);
        child->get_parameter(size, key.size);
        child->get_float_parameter(rotation, key.rotation_degrees);
        child->get_float_parameter(alpha, key.alpha);
        int skipped = 0;
        child->get_int_parameter(skip, skipped);
        // A broken count holds the key for its own frame only.
        if (skipped < 0 || skipped > 65535) skipped = 0;
        const TextureAnimationFrame frame = texture_animation_frame(key, start_colour);
        frames->frames.insert(frames->frames.end(), size_t(skipped) + 1, frame);
    }
    return frames;
}

} // namespace kvl
