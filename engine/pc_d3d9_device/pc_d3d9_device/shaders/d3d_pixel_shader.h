#pragma once
// The pixel shader object of a pass: the Direct3D pixel shader, shared through the
// device's shader cache by the bytes of its code, and the binder of its constants.
#include "pc_d3d9_device/shaders/d3d_shader_binder_link.h"

#include "platform/d3d9/d3d9.h"

namespace kvl {
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;

class D3DPixelShader {
public:
    // As D3DCustomVertexShader's, for pixel code.
    D3DPixelShader(D3DRenderDevice& device, d3d9::ID3DXBuffer* code);
    ~D3DPixelShader();
    D3DPixelShader(const D3DPixelShader&) = delete;
    D3DPixelShader& operator=(const D3DPixelShader&) = delete;

    D3DRenderDevice& device() const { return *_device; }
    d3d9::IDirect3DPixelShader9* shader() const { return _shader; }
    D3DVariableBinder* binder() const { return _binder.get(); }
    void bind(ShaderParameterSource* source) { apply_shader_binder(_binder.get(), source); }

    // Queues texture coordinate set i for texture stage i, for every stage the device has.
    void reset_texture_coordinate_indices();

private:
    D3DRenderDevice* _device;
    d3d9::IDirect3DPixelShader9* _shader = nullptr;
    ShaderBinderPointer _binder;
};

} // namespace kvl::wd3d
