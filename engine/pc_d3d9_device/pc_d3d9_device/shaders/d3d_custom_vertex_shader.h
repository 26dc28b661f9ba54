#pragma once
// The vertex shader object of a pass: the Direct3D vertex shader, shared through the
// device's shader cache by the bytes of its code, and the binder of its constants.
#include "pc_d3d9_device/shaders/d3d_shader_binder_link.h"

#include "platform/d3d9/d3d9.h"

namespace kvl {
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;

class D3DCustomVertexShader {
public:
    // May raise CapabilityViolationException (the device refused the code, or the code
    // has no constant table) and what the binder's compilation raises; nothing stays
    // in use then.
    D3DCustomVertexShader(D3DRenderDevice& device, d3d9::ID3DXBuffer* code);
    // Deletes the binder, then hands the shader back to the cache.
    ~D3DCustomVertexShader();
    D3DCustomVertexShader(const D3DCustomVertexShader&) = delete;
    D3DCustomVertexShader& operator=(const D3DCustomVertexShader&) = delete;

    d3d9::IDirect3DVertexShader9* shader() const { return _shader; }
    D3DVariableBinder* binder() const { return _binder.get(); }
    // Writes the shader's constants for the drawn item.
    void bind(ShaderParameterSource* source) { apply_shader_binder(_binder.get(), source); }

private:
    D3DRenderDevice* _device;
    d3d9::IDirect3DVertexShader9* _shader = nullptr;
    ShaderBinderPointer _binder;
};

} // namespace kvl::wd3d
