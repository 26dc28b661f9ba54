#pragma once
// Device copies of engine render targets: a Direct3D render-target texture (or a plain
// depth-stencil surface) made from the target's description.
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/image/pixel_format.h"

namespace kvl {
class RenderTarget;
}

namespace kvl::wd3d {

class D3DRenderDevice;

struct TargetSurfaces {
    D3DReference<d3d9::IDirect3DTexture9> texture; // null for a plain depth-stencil surface
    D3DReference<d3d9::IDirect3DSurface9> surface;
    bool is_depth = false;
};

// Format 32 takes the back buffer's format unchecked; 19 is a depth-stencil target (a
// plain surface without "intz"); 27 is a depth target when the adapter has depth textures.
TargetSurfaces create_target_surfaces(const ImageFormat& format, D3DRenderDevice& device);

class D3DSimpleRenderTarget : public D3DKvlTexture {
public:
    D3DSimpleRenderTarget(RenderTarget& target, D3DRenderDevice& device);
    ~D3DSimpleRenderTarget() noexcept(false) override;

    // While the target is bound for drawing, the temporary copy of it.
    d3d9::IDirect3DBaseTexture9* d3d_texture() override;
    // While bound, copies the target into the temporary copy (within the layer's limit).
    void update(Texture* texture, ShaderParameterSource* source) override;
    virtual d3d9::IDirect3DSurface9* d3d_surface() { return _surface.get(); }

    RenderTarget& target() { return _target; }
    // The clearing pass skips a target that has it.
    bool disable_clear = false;
    // Cleared as depth and stencil rather than colour.
    bool is_depth = false;

protected:
    // For the back-buffer wrapper, which makes its own surfaces.
    struct NoSurfaces {};
    D3DSimpleRenderTarget(RenderTarget& target, D3DRenderDevice& device, NoSurfaces);
    bool is_bound() const;

    D3DReference<d3d9::IDirect3DTexture9> _texture;
    D3DReference<d3d9::IDirect3DSurface9> _surface;
    RenderTarget& _target;
    D3DRenderDevice& _device;
};

} // namespace kvl::wd3d
