#pragma once
// What binding a texture to a sampler needs of the device's texture copies. What each
// sampler holds is recorded in the device's D3DBoundStateCache.
#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <functional>

namespace kvl {
class ShaderParameterSource;
class Texture;
} // namespace kvl

namespace kvl::wd3d {

// The device copy of an engine texture as a sampler binding sees it.
class D3DSamplerTexture {
public:
    // Device copies check at destruction that nothing still holds them, and may throw.
    virtual ~D3DSamplerTexture() noexcept(false) = default;
    // The Direct3D texture to sample; may be null.
    virtual d3d9::IDirect3DBaseTexture9* d3d_texture() = 0;
    // Called before every binding with the engine texture and the drawn item's source
    // (null outside drawing).
    virtual void update(Texture* texture, ShaderParameterSource* source) = 0;
};

// Finds, making it on first use, the device copy of an engine texture; null for a kind
// the device cannot make. The device's resource manager installs it.
using D3DTextureLookup = std::function<D3DSamplerTexture*(Texture* texture)>;

} // namespace kvl::wd3d
