#include "pc_d3d9_device/shaders/d3d_custom_vertex_shader.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DCustomVertexShader::D3DCustomVertexShader(D3DRenderDevice& device, ID3DXBuffer* code) : _device(&device) {
    _shader = device.shader_cache().create_vertex_shader(code);
    try {
        ID3DXConstantTable* table = nullptr;
        if (FAILED(D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &table)) || !table)
            throw CapabilityViolationException(
                "[D3DCustomVertexShader] Failed getting shader constant table for vertex shader.");
        _binder = make_shader_binder(device, table);
    } catch (...) {
        // No destructor runs for a constructor that raises: give the use back here.
        device.shader_cache().release_vertex_shader(_shader);
        throw;
    }
}

D3DCustomVertexShader::~D3DCustomVertexShader() {
    _binder.reset();
    _device->shader_cache().release_vertex_shader(_shader);
}

} // namespace kvl::wd3d
