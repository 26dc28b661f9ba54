#include "particlesystem/billboard_config.h"

#include <functional>

namespace kvl {

bool BillboardConfig::operator<(const BillboardConfig& o) const {
    if (blend_mode != o.blend_mode)
        return blend_mode < o.blend_mode;
    if (billboard_type != o.billboard_type)
        return billboard_type < o.billboard_type;
    if (render_template != o.render_template)
        return render_template < o.render_template;
    if (channels != o.channels)
        return channels < o.channels;
    if (textures != o.textures) {
        const size_t n = std::min(textures.size(), o.textures.size());
        for (size_t i = 0; i < n; ++i)
            if (textures[i] != o.textures[i])
                return std::less<Texture*>()(textures[i], o.textures[i]);
        return textures.size() < o.textures.size();
    }
    if (option != o.option)
        return option < o.option;
    for (size_t i = 0; i < float_options.size(); ++i)
        if (float_options[i] != o.float_options[i])
            return float_options[i] < o.float_options[i];
    return false;
}

ChannelList BillboardConfig::channel_list() const {
    ChannelList list;
    for (const auto& [type, id] : channels)
        list.push_back({static_cast<uint32_t>(type), static_cast<uint32_t>(id)});
    return list;
}

} // namespace kvl
