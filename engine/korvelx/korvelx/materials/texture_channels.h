#pragma once
// The texture channels a material fills, by index, with the key of the
// texture-coordinate set each reads.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <optional>

namespace kvl {

inline constexpr uint32_t TEXTURE_CHANNEL_COUNT = 4;

// "diffuse_texture", "bump_normal_texture", "self_illumination_texture",
// "opacity_texture", interned once.
const idstring* texture_channels();
// The channel's index; none for a name that is not a channel.
std::optional<uint32_t> texture_channel_index(idstring name);
// The coordinate-set keys of the channels: 7, 8, 10, 11.
uint32_t texture_channel_uv_key(uint32_t channel);

} // namespace kvl
