#pragma once
// The engine's back-buffer texture and its device copy: sampling it samples a copy of
// the back buffer taken at every binding.
#include "pc_d3d9_device/device/d3d_render_target.h"

#include "korvelx/render/render_target.h"

namespace kvl {

class BackBufferTexture : public SimpleRenderTarget {
public:
    static constexpr uint32_t TYPE_ID = 0x1F6937C9;
    BackBufferTexture() { set_name(idstring("back_buffer_texture")); }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || SimpleRenderTarget::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
};

} // namespace kvl

namespace kvl::wd3d {

class D3DBackBufferWrapper : public D3DSimpleRenderTarget {
public:
    D3DBackBufferWrapper(BackBufferTexture& target, D3DRenderDevice& device);
    ~D3DBackBufferWrapper() noexcept(false) override;
    // The copy texture.
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _texture.get(); }
    // Copies the whole back buffer into the copy texture.
    void update(Texture* texture, ShaderParameterSource* source) override;
    // The device's back buffer.
    d3d9::IDirect3DSurface9* d3d_surface() override { return _back_buffer; }

private:
    d3d9::IDirect3DSurface9* _back_buffer; // not owned
    D3DReference<d3d9::IDirect3DSurface9> _copy_surface;
};

} // namespace kvl::wd3d
