#pragma once
// The engine's depth-stencil texture and its device copy: an "INTZ" texture that shaders
// can sample when the adapter allows it, else a plain depth-stencil surface.
#include "pc_d3d9_device/device/d3d_render_target.h"

#include "korvelx/render/render_target.h"

namespace kvl {

class DepthStencilTexture : public SimpleRenderTarget {
public:
    static constexpr uint32_t TYPE_ID = 0x4CCE34DD;
    DepthStencilTexture() { set_name(idstring("depth_stencil_texture")); }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || SimpleRenderTarget::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

} // namespace kvl

namespace kvl::wd3d {

class D3DDepthBufferWrapper : public D3DSimpleRenderTarget {
public:
    D3DDepthBufferWrapper(DepthStencilTexture& target, D3DRenderDevice& device);
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _texture.get(); }
    void update(Texture*, ShaderParameterSource*) override {}
};

} // namespace kvl::wd3d
