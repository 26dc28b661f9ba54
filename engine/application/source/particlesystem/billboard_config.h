#pragma once
// What identifies a billboard group: the textures per texture channel, how
// the quads blend and face, the render template, the vertex channels the
// visualizers write and the visualizer's options. Visualizers whose
// configurations are equal share one group and are drawn together.
#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/vertex_channel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {

class Texture;

struct BillboardConfig {
    // The engine's four texture channels, "diffuse_texture" first.
    static constexpr size_t TEXTURE_CHANNELS = 4;

    std::vector<Texture*> textures = std::vector<Texture*>(TEXTURE_CHANNELS, nullptr);
    // 0 normal, 1 premultiplied, 2 add, 3 add without alpha.
    int32_t blend_mode = 0;
    // 0 camera facing, 1 axial z, 2 normal locked, 3 normal facing, 4 screen
    // aligned, 5 rotation aligned (the producer's kinds; trails 6 and 7).
    int32_t billboard_type = 0;
    idstring render_template;
    // (component type, channel id) pairs of the vertex records.
    std::vector<std::pair<int32_t, int32_t>> channels;
    // The trail length of trail kinds; 0 keeps the producer's default.
    int32_t option = 0;
    // The distance fade (near start, near length, far start, far length);
    // any negative keeps the producer's default fade.
    std::array<float, 4> float_options{-1.0f, -1.0f, -1.0f, -1.0f};

    // Compared field by field in the order above except that the textures
    // come after the channels; the template by its interned pointer.
    bool operator<(const BillboardConfig& other) const;
    bool equals(const BillboardConfig& other) const { return !(*this < other) && !(other < *this); }
    // The vertex declarations of the channel list.
    ChannelList channel_list() const;
};

} // namespace kvl
