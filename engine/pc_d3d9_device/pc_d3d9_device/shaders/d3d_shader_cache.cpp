#include "pc_d3d9_device/shaders/d3d_shader_cache.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

template <class Shader, class Map, class Create>
Shader* shader_cache_create(Map& cache, ID3DXBuffer* code, Create&& create, const char* failure) {
    const auto found = cache.find(code);
    if (found != cache.end()) {
        ++found->second.use_count;
        return found->second.shader;
    }
    Shader* shader = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result = create(reinterpret_cast<const DWORD*>(code->GetBufferPointer()), &shader, &errors);
    if (errors) {
        // The compiler's messages are what a shader author needs to mend the code.
        log_inf << "[D3DResourceManager] " << static_cast<const char*>(errors->GetBufferPointer()) << std::endl;
        errors->Release();
    }
    if (FAILED(result) || !shader)
        throw CapabilityViolationException(failure);
    code->AddRef();
    cache.emplace(code, typename Map::mapped_type{shader, 1});
    return shader;
}

template <class Shader, class Map>
void shader_cache_release(Map& cache, Shader* shader, D3DBoundStateCache& bound) {
    const auto found = std::find_if(cache.begin(), cache.end(),
                                    [shader](const auto& entry) { return entry.second.shader == shader; });
    if (found == cache.end())
        return;
    if (--found->second.use_count > 0)
        return;
    ID3DXBuffer* code = found->first;
    cache.erase(found);
    bound.forget(shader);
    shader->Release();
    code->Release();
}

template <class Map>
void shader_cache_clear(Map& cache, D3DBoundStateCache& bound) {
    for (auto& [code, entry] : cache) {
        bound.forget(entry.shader);
        entry.shader->Release();
        code->Release();
    }
    cache.clear();
}

} // namespace

bool D3DShaderCache::CodeLess::operator()(ID3DXBuffer* a, ID3DXBuffer* b) const {
    const auto* a_bytes = static_cast<const unsigned char*>(a->GetBufferPointer());
    const auto* b_bytes = static_cast<const unsigned char*>(b->GetBufferPointer());
    return std::lexicographical_compare(a_bytes, a_bytes + a->GetBufferSize(), b_bytes, b_bytes + b->GetBufferSize());
}

D3DShaderCache::~D3DShaderCache() {
    shader_cache_clear(_vertex_shaders, _device.bound_state());
    shader_cache_clear(_pixel_shaders, _device.bound_state());
}

IDirect3DVertexShader9* D3DShaderCache::create_vertex_shader(ID3DXBuffer* code) {
    IDirect3DDevice9* device = _device.device();
    if (!device)
        throw CapabilityViolationException("[D3DResourceManager] Failed creating vertex shader.");
    return shader_cache_create<IDirect3DVertexShader9>(
        _vertex_shaders, code,
        [device](const DWORD* function, IDirect3DVertexShader9** shader, ID3DXBuffer** errors) {
            return device->CreateVertexShader(function, shader, errors);
        },
        "[D3DResourceManager] Failed creating vertex shader.");
}

IDirect3DPixelShader9* D3DShaderCache::create_pixel_shader(ID3DXBuffer* code) {
    IDirect3DDevice9* device = _device.device();
    if (!device)
        throw CapabilityViolationException("[D3DResourceManager] Failed creating pixel shader.");
    return shader_cache_create<IDirect3DPixelShader9>(
        _pixel_shaders, code,
        [device](const DWORD* function, IDirect3DPixelShader9** shader, ID3DXBuffer** errors) {
            return device->CreatePixelShader(function, shader, errors);
        },
        "[D3DResourceManager] Failed creating pixel shader.");
}

void D3DShaderCache::release_vertex_shader(IDirect3DVertexShader9* shader) {
    shader_cache_release(_vertex_shaders, shader, _device.bound_state());
}

void D3DShaderCache::release_pixel_shader(IDirect3DPixelShader9* shader) {
    shader_cache_release(_pixel_shaders, shader, _device.bound_state());
}

} // namespace kvl::wd3d
