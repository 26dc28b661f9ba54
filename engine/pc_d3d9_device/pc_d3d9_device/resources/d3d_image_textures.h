#pragma once
// Device copies of image textures, filled from their producers: plain 2-D textures
// (sized by the caps, with mip levels and the quality skip), cube textures, volumetric
// textures (which have no Direct3D texture) and updatable textures (one or three
// textures taken in turn, copied again when the version moves).
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/image/pixel_format.h"

#include <array>
#include <cstdint>

namespace kvl {
class CubicTexture;
class SimpleTexture;
class UpdatableTexture;
class VolumetricTexture;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;

// The size a texture gets on a device with these caps: aspect ratio, powers of two,
// blocks of 4 for block formats, square, maximum.
void adjust_texture_size(const d3d9::D3DCAPS9& caps, d3d9::D3DFORMAT format, uint32_t& width, uint32_t& height);
// The mip levels of a width x height texture: halvings of the smaller side down to 4, at
// most producer_levels (0: any number); 1 without mip-mapping.
uint32_t texture_level_count(const d3d9::D3DCAPS9& caps, uint32_t width, uint32_t height, uint32_t producer_levels);

class D3DSimpleTexture : public D3DKvlTexture {
public:
    D3DSimpleTexture(SimpleTexture& texture, D3DRenderDevice& device);
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _texture.get(); }

private:
    D3DReference<d3d9::IDirect3DTexture9> _texture;
};

class D3DCubicTexture : public D3DKvlTexture {
public:
    D3DCubicTexture(CubicTexture& texture, D3DRenderDevice& device);
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _texture.get(); }

private:
    D3DReference<d3d9::IDirect3DCubeTexture9> _texture;
};

class D3DVolumetricTexture : public D3DKvlTexture {
public:
    explicit D3DVolumetricTexture(VolumetricTexture&) {}
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return nullptr; }
};

class D3DUpdatableTexture : public D3DKvlTexture {
public:
    D3DUpdatableTexture(UpdatableTexture& texture, D3DRenderDevice& device);
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _textures[_current].get(); }
    // Copies the producer's pixels into the next texture when the version moved.
    void update(Texture* texture, ShaderParameterSource* source) override;

    const ImageFormat& format() const { return _format; }
    uint32_t current_index() const { return _current; }
    uint32_t copied_version() const { return _copied_version; }

private:
    std::array<D3DReference<d3d9::IDirect3DTexture9>, 3> _textures;
    uint32_t _current = 0;
    ImageFormat _format;
    uint32_t _copied_version = 0;
    bool _triple_buffered = false;
};

} // namespace kvl::wd3d
