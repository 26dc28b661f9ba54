#include "korvelx/materials/texture_channels.h"

namespace kvl {

const idstring* texture_channels() {
    static const idstring names[TEXTURE_CHANNEL_COUNT] = {"diffuse_texture", "bump_normal_texture",
                                                          "self_illumination_texture", "opacity_texture"};
    return names;
}

std::optional<uint32_t> texture_channel_index(idstring name) {
    const idstring* names = texture_channels();
    for (uint32_t i = 0; i < TEXTURE_CHANNEL_COUNT; ++i)
        if (names[i] == name)
            return i;
    return std::nullopt;
}

uint32_t texture_channel_uv_key(uint32_t channel) {
    static constexpr uint32_t keys[TEXTURE_CHANNEL_COUNT] = {7, 8, 10, 11};
    return keys[channel];
}

} // namespace kvl
