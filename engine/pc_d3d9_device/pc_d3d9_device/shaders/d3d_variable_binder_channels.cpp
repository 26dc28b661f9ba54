// The bind functions of material texture channels and of the device's named textures,
// and the device's binding of a texture to a sampler.
#include "pc_d3d9_device/shaders/d3d_variable_binder_functions.h"

#include "korvelx/materials/texture.h"
#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"

namespace kvl::wd3d {

namespace binder_functions {

namespace {

// What the size functions wrote last: shared by every binder and kept from draw to draw,
// so that an item without the texture repeats the last size.
float g_channel_size_last[3] = {0.0f, 0.0f, 0.0f};
float g_channel_texel_offset_last[3] = {0.0f, 0.0f, 0.0f};
float g_named_texture_size_last[3] = {0.0f, 0.0f, 0.0f};

Texture* channel_texture_of(Binder& binder, const Entry& entry) {
    return binder.source()->texture(uint32_t(entry.parameter));
}

void channel_write_size(Binder& binder, const Entry& entry, Texture* texture, float (&last)[3]) {
    if (texture) {
        const ImageFormat& description = texture->description();
        last[0] = float(description.width);
        last[1] = float(description.height);
        last[2] = 0.0f;
    }
    set_floats(binder, entry, last, 3);
}

} // namespace

void channel_so(Binder& binder, const Entry& entry) {
    static constexpr float scale_offset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    set_floats(binder, entry, scale_offset, 4);
}

void channel_size(Binder& binder, const Entry& entry) {
    channel_write_size(binder, entry, channel_texture_of(binder, entry), g_channel_size_last);
}

void channel_mip_levels(Binder& binder, const Entry& entry) {
    if (Texture* texture = channel_texture_of(binder, entry))
        set_float(binder, entry, float(texture->description().mip_count));
}

void channel_texel_offset(Binder& binder, const Entry& entry) {
    if (Texture* texture = channel_texture_of(binder, entry)) {
        const ImageFormat& description = texture->description();
        // A texture without a size yet has no texel: keep zeros rather than infinities.
        g_channel_texel_offset_last[0] = description.width ? 0.5f / float(description.width) : 0.0f;
        g_channel_texel_offset_last[1] = description.height ? 0.5f / float(description.height) : 0.0f;
        g_channel_texel_offset_last[2] = 0.0f;
    }
    set_floats(binder, entry, g_channel_texel_offset_last, 3);
}

void channel_texture(Binder& binder, const Entry& entry) {
    binder.device()->bind_texture(entry.register_index, channel_texture_of(binder, entry), binder.source());
}

void fixed_texture(Binder& binder, const Entry& entry) {
    binder.device()->bind_texture(entry.register_index, reinterpret_cast<Texture*>(entry.parameter), binder.source());
}

void named_texture_size(Binder& binder, const Entry& entry) {
    channel_write_size(binder, entry, reinterpret_cast<Texture*>(entry.parameter), g_named_texture_size_last);
}

Texture* back_buffer_texture(D3DRenderDevice& device) { return device.back_buffer(); }

} // namespace binder_functions

void D3DRenderDevice::bind_texture(uint32_t sampler, Texture* texture, ShaderParameterSource* source) {
    if (sampler >= D3DBoundStateCache::sampler_count || !_device)
        return;
    D3DBoundStateCache::SamplerBinding& bound = _bound.samplers[sampler];
    if (!texture) {
        if (bound.texture) {
            _device->SetTexture(sampler, nullptr);
            bound = {};
        }
        return;
    }
    // The lookup answers a texture's copy at once once it exists.
    D3DSamplerTexture* copy = _texture_lookup ? _texture_lookup(texture) : nullptr;
    if (copy)
        copy->update(texture, source);
    if (bound.texture == texture)
        return;
    d3d9::IDirect3DBaseTexture9* d3d_texture = copy ? copy->d3d_texture() : nullptr;
    _device->SetTexture(sampler, d3d_texture);
    bound.texture = texture;
    bound.device_copy = d3d_texture;
}

} // namespace kvl::wd3d
